// The mini window.
import type { FullTable } from '../types';

const mini: FullTable<'mini'> = {
  button: 'ミニ',
  hint: 'ミニコントロール：カウンター、トランスポート、タイムラインを備えた、常に最前面に表示される小さなウィンドウ',
  menu: 'ミニコントロール（常に最前面）',
  ltcHint: 'クリックで LTC の読み取りをオン／オフ',
  play: '再生',
  pause: '一時停止',
  stop: '停止',
  pin: 'ほかのウィンドウより常に手前に表示',
  waiting: 'Orvalis からのショーを待っています…',
  connecting: 'Orvalis に接続中…',
  next: '次',
  remaining: '残り',
  noNext: '次のキューなし',
  zoomIn: '拡大',
  zoomOut: '縮小',
  fit: '全体',
  paste: '貼り付け',
};
export default mini;
