// The Address OSC panel: the OSC Outs, their link test and the search for Resolume.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'Endereço OSC',
  add: 'Adicionar',
  instanceName: 'Nome da instância',
  on: '● LIGADO',
  connect: 'Conectar',
  remove: 'Remover esta saída OSC',
  host: 'Host ou IP',
  port: 'Porta',
  helpSameMachine: '**Resolume neste computador:** Host = {ip}, Porta = Incoming Port do Resolume.',
  helpTwoMachines: '**Resolume em outro computador** (os dois na mesma rede):',
  helpStep1: '1. No computador do Resolume: Preferences ▸ OSC ▸ OSC Input ON, e anote o Incoming Port dele.',
  helpStep2: '2. Aqui: Host = endereço IP desse computador, Porta = o Incoming Port dele.',
  helpStep3: '3. Pressione **Conectar** e depois **Testar** para verificar a conexão.',
  helpNote:
    'Para Testar, Escolher do OSC e a Entrada SMPTE funcionarem, o Resolume também precisa enviar o OSC Output dele de volta para este computador.',
  hostPlaceholder: '127.0.0.1 ou 192.168.1.20',
  needHost: 'Digite o endereço IP do computador em que o Resolume roda.',
  hostInvalid: 'Endereço IP inválido — digite-o como 192.168.1.20.',
  subnetWarn:
    '{host} não está em uma rede deste computador (este computador: {ips}). Verifique o endereço e o cabo / Wi-Fi.',
  test: 'Testar',
  testTitle: 'Enviar uma mensagem de teste e aguardar a resposta do Resolume',
  testing: 'Verificando a conexão…',
  resultError: '✖ Não é possível enviar: {error}',
  resultEcho: '✓ O Resolume respondeu — a conexão funciona nos dois sentidos.',
  resultNoEcho: 'Enviado para {target}, mas o Resolume não respondeu. Verifique:',
  checkInput: 'Resolume ▸ Preferences ▸ OSC: **OSC Input ON** com Incoming Port **{port}**.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC: **OSC Output ON** para **{ip}** porta **{inPort}** (necessário para a resposta).',
  errHostUnreachableMac:
    'O computador não pode ser alcançado. Em um Mac, permita o Orvalis em Ajustes do Sistema ▸ Privacidade e Segurança ▸ Rede Local.',
  errHostUnreachable: 'O computador não pode ser alcançado: verifique o endereço IP, o cabo / Wi-Fi e se ele está ligado.',
  errNetworkUnreachable: 'Nenhuma rede leva a {host} a partir deste computador: verifique o cabo / Wi-Fi.',
  errPermission: 'O sistema recusou o envio: um firewall ou uma configuração de segurança bloqueia o Orvalis.',
  errResolve: 'O nome {host} não foi encontrado — digite o endereço IP.',
  errOther: 'Verifique o endereço e a rede.',
  stats: '{n, plural, one {# mensagem enviada} other {# mensagens enviadas}}',
  statsNone: 'Nada enviado ainda',
  statsErr: ' · {n, plural, one {# erro} other {# erros}}',
  resultSelf:
    '✖ A porta {port} é a entrada OSC do próprio Orvalis: o teste voltou para este aplicativo e não veio do Resolume.',
  resultNoEchoLocal: 'Enviado para {target} neste computador, mas o Resolume não respondeu. Verifique:',
  resultReached:
    'O computador em {host} está acessível, mas o Resolume não respondeu de {target}. Verifique:',
  resultNoHost:
    '✖ Nenhum computador responde em {host} nesta rede (este computador: {ips}). Verifique o endereço IP e o cabo / Wi-Fi.',
  checkFirewallWin:
    'O firewall do Windows pode bloquear o Resolume: no PC do Resolume, abra **{url}** e siga os passos.',
  checkFirewallWinOff:
    'O firewall do Windows pode bloquear o Resolume: inicie o Controle Web e abra **{url}** no PC do Resolume.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** mostra se a mensagem de teste chega.',
  helpShort: 'Mesmo computador: 127.0.0.1 · outro computador: IP do Resolume. Porta = Incoming Port do Resolume.',
  find: 'Encontrar Resolume',
  finding: 'Procurando…',
  findTitle: 'Procurar o Resolume neste computador e na rede local',
  foundAt: 'Resolume encontrado em {host} : {port} — preenchido',
  notFound:
    'O Resolume não foi encontrado. O OSC Output dele está ligado e enviando para {ip} porta {inPort}?',
  seenResolume: 'O Resolume está enviando OSC de **{ip}**, mas nenhuma saída envia para ele — {name} envia para outro lugar.',
  useIp: 'Usar {ip}',
};
export default osc;
