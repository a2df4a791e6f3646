// The Spanish checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ El puerto **{port}** es la PROPIA entrada OSC de Orvalis — lo que sale por aquí vuelve a esta aplicación y **nunca llega a Resolume**.',
  inIsRes:
    '✖ Orvalis **escucha en el puerto {port}** — el mismo puerto en el que Resolume {product} recibe órdenes. Dos aplicaciones en un mismo puerto: puede que los cues no lleguen a Resolume y que sus respuestas no lleguen a la aplicación.',
  outNotRes:
    'Resolume {product} en este equipo recibe OSC en el puerto **{res}** — esta salida envía al **{port}**: Resolume no lo recibe.',
  resInOff: 'El OSC Input de Resolume {product} está **desactivado** — actívelo en Resolume ▸ Preferences ▸ OSC.',
  backWrong:
    'Resolume responde al puerto **{back}** y Orvalis escucha en el **{inPort}** → Probar, aprender un clip con AUTODISPARO y Entrada SMPTE no reciben nada.',
  backAlso:
    '✓ Resolume responde al puerto **{back}** — Orvalis también escucha ahí, por sí solo (Probar, aprender un clip con AUTODISPARO y Entrada SMPTE lo reciben todo). La entrada OSC **{inPort}** se queda como está.',
  backAway:
    'Resolume responde a **{host}:{back}** (otro equipo) — este no recibe nada (Probar, AUTODISPARO, Entrada SMPTE).',
  resOutOff:
    'El OSC Output de Resolume está desactivado: los cues se siguen reproduciendo. Para Probar, aprender un clip con AUTODISPARO y Entrada SMPTE: active el OSC Output hacia 127.0.0.1, puerto **{inPort}**.',
  ok: '✓ Resolume {product} en este equipo: recibe órdenes en el puerto **{res}** y responde al **{back}** — todo coincide.',
  selfIn:
    '✖ La entrada OSC **{port}** es el puerto de la salida **{name}** (mismo equipo) — las órdenes de esa salida vuelven a esta aplicación.',
  useOut: 'Enviar al puerto {port}',
  useIn: 'Escuchar en el puerto {port}',
};
export default oscport;
