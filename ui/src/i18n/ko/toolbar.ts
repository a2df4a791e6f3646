// The Korean texts of the toolbar of the main window.
import type { FullTable } from '../types';

const toolbar: FullTable<'toolbar'> = {
  ltcBlocksTransport: '트랜스포트를 사용하려면 LTC를 끄세요',
  previousCue: '이전 큐',
  ltcChasing: 'LTC가 쇼를 제어하고 있습니다 — 직접 재생하려면 LTC를 끄세요',
  playFromRedBar: '빨간 선에서 재생 (스페이스바)',
  pause: '일시 정지 (스페이스바)',
  stop: '정지 후 처음으로 이동',
  nextCue: '다음 큐',
  autoTriggerTitle:
    '자동 트리거: Resolume에서 클립이나 컬럼을 클릭하면 그 주소가 선택한 큐에 할당됩니다',
  autoTriggerOn: '자동 트리거 켜짐',
  autoTriggerOff: '자동 트리거 꺼짐',
  ltcTitle: 'LTC / SMPTE 설정에서 지정한 오디오 입력의 LTC를 읽고 따라갑니다',
  ltcReceiverOn: '● LTC 수신 켜짐',
  ltcOff: '○ LTC 꺼짐',
  toolsTitle: '타임라인 도구',
  pointerTool: '포인터 (V): 클립 선택 및 이동',
  scissorsTool: '가위 (C): 클립을 클릭하여 자르기',
  offset: '오프셋',
  offsetTitle: '프로젝트의 타임코드 오프셋 (HH:MM:SS:FF)',
  projectFrameRate: '프로젝트 프레임 레이트',
  laneWidth: '레인 폭',
  laneWidthTitle: '타임라인 확대/축소 (Ctrl/Cmd+휠)',
  laneHeight: '레인 높이',
  laneHeightTitle: '레인 높이 (타임라인에서 Shift+휠)',
  togglePanels: '패널 표시/숨기기',
  more: '추가 도구',
  oscMonitor: 'OSC 모니터',
  ltcWaveform: 'LTC 파형',
  webRemote: '웹 리모트',
};
export default toolbar;
