// The Korean application messages, panel names and divider tooltips of the main window.
import type { FullTable } from '../types';

const app: FullTable<'app'> = {
  uiRestartedTitle: '인터페이스를 다시 시작했습니다',
  uiRestartedMessage:
    '인터페이스를 다시 불러왔습니다. 저장하지 않은 변경 사항을 포함해 쇼를 복원했습니다.',
  uiRestartedMessageMissing:
    '인터페이스를 다시 불러와 쇼를 복원했지만, {n}곡에 오디오 데이터가 없습니다. 음악 라이브러리에서 해당 곡을 다시 추가하세요.',
  oscInListening: 'OSC 입력 수신 대기 중: UDP {port}',
  oscInError: 'OSC 입력: {error}',
  oscInFailedTitle: 'OSC 입력 포트를 열 수 없습니다',
  oscInFailedMessage:
    'OSC 수신용 UDP 포트({port})를 열 수 없습니다:\n{error}\n\n다른 프로그램이 사용 중일 수 있습니다. {menu}에서 다른 포트를 선택하세요.',
  remoteCueFallback: '큐',
  remoteClipFallback: '클립',
  resizeCueListMusic: '드래그하여 큐 목록과 음악 라이브러리 크기 조절',
  resizeLeft: '드래그하여 왼쪽 열 크기 조절',
  resizeTimelineInspector: '드래그하여 타임라인과 인스펙터 크기 조절',
  resizeRight: '드래그하여 오른쪽 열 크기 조절',
  resizeDock: '드래그하여 하단 도크 크기 조절',
  panelTitleBar: '타이틀 바',
  panelToolbar: '툴바',
  panelCueList: '큐 목록',
  panelMusicLibrary: '음악 라이브러리',
  panelCounters: '카운터',
  panelTimeline: '타임라인',
  panelCueInspector: '큐 인스펙터',
  panelAddressOsc: 'OSC 대상',
  panelWebRemote: '웹 리모트',
  panelMonitorDock: '모니터 도크',
  panelLtcSettings: 'LTC 설정',
  panelInterfaceColor: '인터페이스 색상',
  panelMenu: '메뉴',
  panelDialogs: '대화 상자',
  autosaveRestored: '마지막 세션을 복원했습니다: {name}',
  autosaveSetAsideTitle: '빈 쇼로 시작했습니다',
  autosaveSetAsideMessage:
    '최근 몇 번의 시작이 끝까지 완료되지 않아, 자동 저장된 쇼를 따로 보관하고 Orvalis를 빈 쇼로 시작했습니다.\n\n따로 보관한 파일 위치:\n{dir}',
  reopenFailedTitle: '쇼 파일을 읽을 수 없습니다',
  reopenFailedRestoredMessage:
    '마지막 쇼의 파일 {path}을(를) 읽을 수 없습니다:\n{error}\n\n쇼를 자동 저장에서 복원했지만 저장되지 않은 상태입니다. 유지하려면 저장하세요.',
  reopenFailedMessage:
    '마지막 쇼의 파일 {path}을(를) 읽을 수 없습니다:\n{error}\n\nOrvalis를 새 쇼로 시작했습니다.',
};
export default app;
