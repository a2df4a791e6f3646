// The delay compensation panel of the LTC settings, with its automatic measurement.
import type { FullTable } from '../types';

const ltcDelay: FullTable<'ltcDelay'> = {
  title: 'COMPENSAÇÃO DE ATRASO',
  help: 'Valores positivos fazem os cues dispararem mais cedo. **LTC chega atrasado**: o timecode chega a este computador depois do som a que pertence. **Atraso de imagem**: o painel de LED ou o projetor mostra a imagem depois de recebê-la. Os dois se somam.',
  ltcLate: 'LTC chega atrasado',
  ltcLateHint:
    'Quanto o LTC chega depois da música a que pertence; meça abaixo enquanto o show toca.',
  video: 'Atraso de imagem (LED)',
  videoHint: 'Quanto tempo as telas levam para mostrar uma imagem; os cues disparam esse tanto mais cedo.',
  oneFrame: 'Um quadro na taxa de quadros do projeto',
  none: 'sem compensação',
  totalEarly: 'os cues disparam {ms} ms mais cedo (≈ {f} quadros)',
  totalLate: 'os cues disparam {ms} ms mais tarde (≈ {f} quadros)',
  measureTitle: 'Medir automaticamente',
  sameInput: 'mesma entrada do LTC',
  ch: 'Canal',
  measure: 'Medir',
  listening: 'escutando… {s} s',
  needLtc: 'Primeiro ligue o LTC e reproduza o show (timecode rodando)',
  needSong: 'Nenhuma música (WAV / AIFF) na linha do tempo sob o cursor vermelho',
  resultLate: 'O LTC chega {ms} ms depois do som',
  resultEarly: 'O LTC chega {ms} ms antes do som',
  confidence: 'confiança {pct}%',
  unsure: 'incerto; meça de novo enquanto a música toca',
  apply: 'Aplicar',
  badge: 'cues {ms} ms adiantados',
  badgeLate: 'cues {ms} ms atrasados',
  errFormat: 'Esta música não é WAV / AIFF — converta-a para WAV para medir',
  errNoSound: 'Sem som nesse canal — verifique o cabo / canal e meça enquanto a música toca',
  errNoDevice: 'Nenhuma entrada de áudio encontrada — conecte a interface e pressione Atualizar',
  errNoAudio: 'Esta entrada não envia áudio (em uso, desconectada ou sem permissão de microfone)',
};
export default ltcDelay;
