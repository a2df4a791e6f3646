// The Spanish texts of the Address OSC panel: the OSC Outs, their link test and the search for Resolume.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'Destinos OSC',
  add: 'Añadir',
  instanceName: 'Nombre de la instancia',
  on: '● ACTIVA',
  connect: 'Conectar',
  remove: 'Quitar esta salida OSC',
  host: 'Equipo / IP',
  port: 'Puerto',
  helpSameMachine: '**Resolume en este equipo:** Equipo = {ip}, Puerto = el Incoming Port de Resolume.',
  helpTwoMachines: '**Resolume en otro equipo** (ambos en la misma red):',
  helpStep1: '1. En el equipo de Resolume: Preferences ▸ OSC ▸ OSC Input ON, y anote su Incoming Port.',
  helpStep2: '2. Aquí: Equipo = la dirección IP de ese equipo, Puerto = su Incoming Port.',
  helpStep3: '3. Pulse **Conectar** y después **Probar** para comprobar el enlace.',
  helpNote:
    'Para Probar, Elegir desde OSC y Entrada SMPTE, Resolume también debe enviar su OSC Output de vuelta a este equipo.',
  hostPlaceholder: '127.0.0.1 o 192.168.1.20',
  needHost: 'Escriba la dirección IP del equipo que ejecuta Resolume.',
  hostInvalid: 'No es una dirección IP válida — escríbala así: 192.168.1.20.',
  subnetWarn:
    '{host} no está en ninguna red de este equipo (este equipo: {ips}). Compruebe la dirección y el cable / Wi-Fi.',
  test: 'Probar',
  testTitle: 'Enviar un mensaje de prueba y esperar la respuesta de Resolume',
  testing: 'Comprobando el enlace…',
  resultError: '✖ No se puede enviar: {error}',
  resultEcho: '✓ Resolume ha respondido — el enlace funciona en ambos sentidos.',
  resultNoEcho: 'Enviado a {target}, pero Resolume no ha respondido. Compruebe:',
  checkInput: 'Resolume ▸ Preferences ▸ OSC: **OSC Input ON** con Incoming Port **{port}**.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC: **OSC Output ON** hacia **{ip}**, puerto **{inPort}** (necesario para la respuesta).',
  errHostUnreachableMac:
    'No se puede acceder al equipo. En un Mac, permita Orvalis en Ajustes del Sistema ▸ Privacidad y seguridad ▸ Red local.',
  errHostUnreachable: 'No se puede acceder al equipo: compruebe la dirección IP, el cable / Wi-Fi y que esté encendido.',
  errNetworkUnreachable: 'Ninguna red lleva a {host} desde este equipo: compruebe el cable / Wi-Fi.',
  errPermission: 'El sistema ha rechazado el envío: un firewall o un ajuste de seguridad bloquea Orvalis.',
  errResolve: 'No se ha encontrado el nombre {host} — escriba la dirección IP en su lugar.',
  errOther: 'Compruebe la dirección y la red.',
  stats: '{n, plural, one {# mensaje enviado} other {# mensajes enviados}}',
  statsNone: 'Aún no se ha enviado nada',
  statsErr: ' · {n, plural, one {# error} other {# errores}}',
  resultSelf:
    '✖ El puerto {port} es la entrada OSC del propio Orvalis: la prueba ha vuelto a esta aplicación, no viene de Resolume.',
  resultNoEchoLocal: 'Enviado a {target} en este equipo, pero Resolume no ha respondido. Compruebe:',
  resultReached:
    'El equipo en {host} está accesible, pero Resolume no ha respondido desde {target}. Compruebe:',
  resultNoHost:
    '✖ Ningún equipo responde en {host} en esta red (este equipo: {ips}). Compruebe la dirección IP y el cable / Wi-Fi.',
  checkFirewallWin:
    'Puede que el firewall de Windows bloquee Resolume: en el PC de Resolume, abra **{url}** y siga los pasos.',
  checkFirewallWinOff:
    'Puede que el firewall de Windows bloquee Resolume: inicie el Control web y después abra **{url}** en el PC de Resolume.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** muestra si llega el mensaje de prueba.',
  helpShort: 'Mismo equipo: 127.0.0.1 · otro equipo: la IP de Resolume. Puerto = el Incoming Port de Resolume.',
  find: 'Buscar Resolume',
  finding: 'Buscando…',
  findTitle: 'Buscar Resolume en este equipo y en la red local',
  foundAt: 'Resolume encontrado en {host} : {port} — datos rellenados',
  notFound:
    'No se ha encontrado Resolume. ¿Está activado su OSC Output y envía a {ip}, puerto {inPort}?',
  seenResolume: 'Resolume está enviando OSC desde **{ip}**, pero ninguna salida envía a esa IP — {name} envía a otro sitio.',
  useIp: 'Usar {ip}',
};
export default osc;
