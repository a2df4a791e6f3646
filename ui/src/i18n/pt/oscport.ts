// Checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ A porta **{port}** é a PRÓPRIA entrada OSC do Orvalis — o que sai por aqui volta para este aplicativo e **nunca chega ao Resolume**.',
  inIsRes:
    '✖ O Orvalis **escuta na porta {port}** — justamente a porta em que o Resolume {product} recebe comandos. Dois aplicativos na mesma porta: os cues podem não chegar ao Resolume e as respostas dele podem não chegar ao aplicativo.',
  outNotRes:
    'O Resolume {product} neste computador recebe OSC na porta **{res}** — esta saída envia para **{port}**: o Resolume não recebe.',
  resInOff: 'O OSC Input do Resolume {product} está **DESLIGADO** — ligue-o em Resolume ▸ Preferences ▸ OSC.',
  backWrong:
    'O Resolume responde na porta **{back}**, o Orvalis escuta na **{inPort}** → o Teste, o aprendizado de clipes com AUTODISPARO e a Entrada SMPTE não recebem nada.',
  backAlso:
    '✓ O Resolume responde na porta **{back}** — o Orvalis também escuta nela, automaticamente (o Teste, o aprendizado de clipes com AUTODISPARO e a Entrada SMPTE recebem tudo). A entrada OSC **{inPort}** continua como está.',
  backAway:
    'O Resolume responde para **{host}:{back}** (outro computador) — este não recebe nada (Teste, AUTODISPARO, Entrada SMPTE).',
  resOutOff:
    'O OSC Output do Resolume está desligado: os cues continuam tocando. Para o Teste, o aprendizado de clipes com AUTODISPARO e a Entrada SMPTE: ligue o OSC Output para 127.0.0.1 porta **{inPort}**.',
  ok: '✓ Resolume {product} neste computador: recebe comandos na porta **{res}**, responde na **{back}** — tudo certo.',
  selfIn:
    '✖ A entrada OSC **{port}** é a porta da saída **{name}** (mesmo computador) — os comandos dessa saída voltam para este aplicativo.',
  useOut: 'Enviar para a porta {port}',
  useIn: 'Escutar na porta {port}',
};
export default oscport;
