// The Korean status chips of the title bar.
import type { FullTable } from '../types';

const titlebar: FullTable<'titlebar'> = {
  masterTimecode: '마스터 타임코드',
  fileUnsaved: '{path} — 저장하지 않은 변경 사항',
  fileSaved: '{path} — 저장됨',
  notSavedYet: '아직 저장하지 않음 — 다른 이름으로 저장…으로 파일을 선택하세요',
  newProject: '새 프로젝트',
  frameRate: '프로젝트 프레임 레이트',
  resolumeConnections: 'Resolume 연결: 연결됨 / 전체 OSC 출력',
  engineMode: '엔진',
  engineNative: '네이티브 엔진',
  engineSim: '브라우저 미리보기 (SIM)',
  oscSendErrors: '전송 오류가 있는 OSC 출력 {n}개 — OSC 대상을 확인하세요',
  bpmLinked: 'OrvBPM 연결됨 {ver}',
  padTip: 'Orv PadLight {ver} · {desk} · 패드 {n}개',
};
export default titlebar;
