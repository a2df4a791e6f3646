// The Spanish texts the back end shows itself (native dialogs and the firewall help page).
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Guardar proyecto de Orvalis como…',
  openTitle: 'Abrir proyecto de Orvalis',
  projectFilter: 'Proyecto de Orvalis',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    'La interfaz no responde.\n\n¿Salir de la aplicación ahora? (se perderán los cambios sin guardar)',
  quitNow: 'Salir',
  cancel: 'Cancelar',
  winTitle: 'Resolume en este PC con Windows',
  winReached: '✓ Este equipo ha conectado con Orvalis a través de la red.',
  winYourIp: 'IP de este equipo: **{ip}** — en Orvalis ▸ DESTINOS OSC ▸ Equipo / IP, escriba exactamente esta IP.',
  winOpenOnPc:
    'Esta página es para el PC con Windows que ejecuta Resolume: en ese PC, abra http://{mac}/win en un navegador.',
  winStep1:
    'Descargue y ejecute el asistente de firewall. Windows pide permiso de administrador; si aparece SmartScreen: **Más información ▸ Ejecutar de todas formas**.',
  winDownload: 'Descargar {name}',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = el puerto configurado para este PC en Orvalis.',
  winStep3:
    'Para Probar / Elegir desde OSC: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'En Orvalis, pulse **Probar** en esa salida. Resolume ▸ Preferences ▸ OSC ▸ **Monitor** muestra cada mensaje que llega.',
  winWhat:
    'El asistente establece la red como privada, permite el paso de Resolume (Arena / Avenue) a través del Firewall de Windows Defender en todos los tipos de red, desactiva reglas antiguas que lo bloquean y abre UDP 7000–7010. Para deshacerlo: elimine el grupo de reglas «Orvalis» en el Firewall de Windows Defender ▸ Configuración avanzada.',
  firewallPrompt:
    'Orvalis quiere permitir conexiones entrantes (Control web, OSC desde otros equipos) en el firewall de macOS.',
  toscTitle: 'Abrir un diseño de TouchOSC',
  toscFilter: 'Diseño de TouchOSC',
};
export default native;
