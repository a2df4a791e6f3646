// The Korean texts of the Mini TouchOSC panel: a TouchOSC layout whose controls give their Resolume
// address to cues.
import type { FullTable } from '../types';

const touchosc: FullTable<'touchosc'> = {
  title: '미니 TOUCHOSC',
  menu: '미니 TouchOSC',
  open: '레이아웃 열기…',
  resize: '드래그하여 크기 조절',
  connected: 'TouchOSC 연결됨 ({port})',
  notConnected: '아직 TouchOSC가 감지되지 않음',
  mapLine: 'Resolume에 매핑된 컨트롤 {mapped}/{controls}개 ({device})',
  noMap: 'Resolume의 MIDI 맵을 찾을 수 없습니다',
  needAuto: '컨트롤을 큐에 할당하려면 자동 트리거를 켜세요',
  needCue: '큐를 선택한 다음 컨트롤을 클릭하세요',
  forCue: '컨트롤을 클릭하여 큐 “{name}”에 할당하세요',
  notMapped: '이 컨트롤은 Resolume에 매핑되어 있지 않습니다',
  cycleOnly: 'Resolume에서 이 컨트롤은 옵션을 차례로 전환합니다 — 큐에 쓸 단일 값이 없습니다',
  assigned: '이제 큐 “{name}”에서 이 컨트롤의 메시지 {n}개를 보냅니다',
  logAssigned: 'TouchOSC {control} → {address} (+{n}개 더) → 큐 “{name}”',
  tipNotMapped: 'Resolume에 매핑되지 않음',
  tipClick: '클릭하여 이 컨트롤을 선택한 큐에 할당',
  cannotRead: '레이아웃을 읽을 수 없습니다: {error}',
  emptyHelp:
    '태블릿에서 실행 중인 TouchOSC 레이아웃(.tosc)을 여세요. 레이아웃의 컨트롤이 여기에 표시됩니다. 자동 트리거가 켜진 상태에서 컨트롤을 클릭하면, 그 컨트롤이 Resolume에서 하는 동작이 선택한 큐에 할당됩니다.',
  moreLine: '함께 보내는 주소 +{n}개',
  moreClear: '첫 번째 주소만 보내기',
  btnHint: '미니 TouchOSC: TouchOSC 레이아웃의 컨트롤을 큐에 할당합니다',
  lights: '큐 조명',
  lightsTip: '재생 중인 큐에 해당하는 태블릿 컨트롤에 불을 켭니다',
  noLights: '이 레이아웃에는 불이 켜지는 컨트롤이 없습니다',
  noLightsTip: '큐 조명을 사용하려면 TouchOSC 레이아웃에 MIDI를 받는 컨트롤이 있어야 합니다.',
};
export default touchosc;
