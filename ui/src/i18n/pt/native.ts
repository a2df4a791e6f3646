// Texts the back end shows itself (native dialogs and the firewall help page), handed over with
// set_ui_strings.
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Salvar projeto do Orvalis como…',
  openTitle: 'Abrir projeto do Orvalis',
  projectFilter: 'Projeto Orvalis',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'A interface não está respondendo.\n\nSair do aplicativo agora? (as alterações não salvas serão perdidas)',
  quitNow: 'Sair',
  cancel: 'Cancelar',
  winTitle: 'Resolume neste PC com Windows',
  winReached: '✓ Este computador conseguiu acessar o Orvalis pela rede.',
  winYourIp: 'IP deste computador: **{ip}** — no Orvalis ▸ ENDEREÇO OSC ▸ Host, digite exatamente este IP.',
  winOpenOnPc:
    'Esta página é para o PC com Windows que roda o Resolume: nesse PC, abra http://{mac}/win em um navegador.',
  winStep1:
    'Baixe e execute o auxiliar de firewall. O Windows pede permissão de administrador; se o SmartScreen aparecer: **Mais informações ▸ Executar assim mesmo**.',
  winDownload: 'Baixar {name}',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = a porta definida para este PC no Orvalis.',
  winStep3:
    'Para Testar / Escolher do OSC: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'No Orvalis, pressione **Testar** nessa saída. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** mostra cada mensagem que chega.',
  winWhat:
    'O auxiliar define a rede como Privada, libera o Resolume (Arena / Avenue) no Firewall do Windows Defender em todos os tipos de rede, desativa regras antigas que o bloqueiam e abre UDP 7000–7010. Para desfazer: exclua o grupo de regras “Orvalis” em Firewall do Windows Defender ▸ Configurações avançadas.',
  firewallPrompt:
    'O Orvalis quer permitir conexões de entrada (Controle Web, OSC de outros computadores) no Firewall do macOS.',
  toscTitle: 'Abrir um layout do TouchOSC',
  toscFilter: 'Layout do TouchOSC',
};
export default native;
