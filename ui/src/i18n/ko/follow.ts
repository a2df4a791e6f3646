// The Korean texts of SMPTE Input: Resolume clips that follow the show's time.
import type { FullTable } from '../types';

const follow: FullTable<'follow'> = {
  label: 'SMPTE 입력',
  hint: 'Resolume 클립이 타임라인을 따라갑니다: 클립 위치가 쇼의 시간에 맞춰지므로, 여기서 이동하거나 일시 정지하면 영상도 함께 움직입니다',
  help: '**SMPTE 입력**이 켜져 있으면 Orvalis가 Resolume 클립을 빨간 선의 위치에 맞춥니다: 쇼가 이동하거나 일시 정지하거나 다시 재생되면 클립도 따라갑니다. 클립보다 짧은 영상이 클립의 재생 모드에 따라 처리되도록 **영상 길이**를 설정하세요 (또는 **Resolume에서 가져오기**를 누르세요).',
  needClip: 'Resolume 클립이나 컬럼을 연결하는 큐 주소가 필요합니다',
  videoLen: '영상 길이',
  fetch: 'Resolume에서 가져오기',
  gotLen: 'Resolume: {s}초',
  noAnswer: 'Resolume이 응답하지 않았습니다 — OSC Output이 켜져 있습니까?',
  noTarget: '이 큐에는 요청을 보낼 OSC 출력이 없습니다',
  logPaused: '{name}: 빨간 선에서 클립 일시 정지',
  logResumed: '{name}: 빨간 선에서 클립 계속 재생',
  colClips: '컬럼 {n}의 클립',
  colNone: '이 컬럼에서 아직 클립을 찾지 못했습니다 — Resolume에서 가져오기를 누르세요',
  colExact: '큐와 길이가 같음',
  colLoop: '큐보다 짧음: 반복 재생',
  colClipsGroup: '그룹 {g}, 컬럼 {n}의 클립',
  groupNote: '재생 모드가 표시되지 않은 레이어는 그룹 {g} 소속이 아니라 컴포지션 전체에 속하며, 컬럼을 있는 그대로 따릅니다.',
  colRandom: '임의 위치: 따라갈 수 없음',
  colOnce: '큐보다 짧음: 한 번 재생 후 정지',
  colHold: '큐보다 짧음: 마지막 프레임 유지',
};
export default follow;
