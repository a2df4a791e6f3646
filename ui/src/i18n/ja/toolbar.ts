// The toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: 'トランスポートを使うには LTC をオフにしてください',
  previousCue: '前のキュー',
  ltcChasing: 'LTC がショーを駆動中 — 手動で再生するには LTC をオフにしてください',
  playFromRedBar: '赤いバーから再生（スペース）',
  pause: '一時停止（スペース）',
  stop: '停止して先頭に戻る',
  nextCue: '次のキュー',
  autoTriggerTitle:
    'オートトリガー：Resolume でクリップまたはカラムをクリックすると、そのアドレスを選択中のキューに割り当てます',
  autoTriggerOn: 'オートトリガー：オン',
  autoTriggerOff: 'オートトリガー：オフ',
  ltcTitle: '「LTC / SMPTE 設定」で指定したオーディオ入力から LTC を読み取り、追従します',
  ltcReceiverOn: '● LTC 受信：オン',
  ltcOff: '○ LTC オフ',
  toolsTitle: 'タイムラインツール',
  pointerTool: 'ポインター（V）：クリップを選択して移動',
  scissorsTool: 'ハサミ（C）：クリップをクリックして分割',
  offset: 'オフセット',
  offsetTitle: 'プロジェクトのタイムコードオフセット（HH:MM:SS:FF）',
  projectFrameRate: 'プロジェクトのフレームレート',
  laneWidth: 'レーン幅',
  laneWidthTitle: 'タイムラインのズーム（Ctrl/Cmd+ホイール）',
  laneHeight: 'レーン高',
  laneHeightTitle: 'レーンの高さ（タイムライン上で Shift+ホイール）',
  togglePanels: 'パネルの表示／非表示',
  more: 'その他のツール',
  oscMonitor: 'OSC モニター',
  ltcWaveform: 'LTC 波形',
  webRemote: 'Web リモート',
};
export default toolbar;
