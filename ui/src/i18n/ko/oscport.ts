// The Korean checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ 포트 **{port}**: Orvalis 자체의 OSC 입력입니다 — 여기로 보낸 것은 이 앱으로 되돌아오며 **Resolume에는 절대 도달하지 않습니다**.',
  inIsRes:
    '✖ Orvalis가 **포트 {port}에서 수신 대기** 중입니다 — Resolume {product}의 명령 수신 포트와 같습니다. 한 포트에 앱이 두 개: 큐가 Resolume에 도달하지 못하고 Resolume의 응답이 이 앱에 도달하지 못할 수 있습니다.',
  outNotRes:
    '이 컴퓨터의 Resolume {product}: 포트 **{res}**에서 OSC를 받습니다 — 이 출력의 대상은 **{port}**이므로 Resolume에 도달하지 않습니다.',
  resInOff: 'Resolume {product}의 OSC Input이 **꺼져 있습니다** — Resolume ▸ Preferences ▸ OSC에서 켜세요.',
  backWrong:
    'Resolume의 응답 포트는 **{back}**, Orvalis의 수신 포트는 **{inPort}** → 테스트, 자동 트리거로 클립 학습, SMPTE 입력이 아무것도 받지 못합니다.',
  backAlso:
    '✓ Resolume의 응답 포트는 **{back}** — Orvalis도 자동으로 이 포트에서 수신합니다 (테스트, 자동 트리거로 클립 학습, SMPTE 입력 모두 정상). OSC 입력 **{inPort}** 설정은 그대로 유지됩니다.',
  backAway:
    'Resolume의 응답 대상은 **{host}:{back}** (다른 컴퓨터)입니다 — 이 컴퓨터는 아무것도 받지 못합니다 (테스트, 자동 트리거, SMPTE 입력).',
  resOutOff:
    'Resolume의 OSC Output이 꺼져 있습니다: 큐는 그대로 재생됩니다. 테스트, 자동 트리거로 클립 학습, SMPTE 입력을 사용하려면 OSC Output을 켜세요 (대상: 127.0.0.1 포트 **{inPort}**).',
  ok: '✓ 이 컴퓨터의 Resolume {product}: 명령 수신 포트 **{res}**, 응답 포트 **{back}** — 모두 일치합니다.',
  selfIn:
    '✖ OSC 입력 **{port}**: 출력 **{name}**의 포트와 같습니다 (같은 컴퓨터) — 그 출력의 명령이 이 앱으로 되돌아옵니다.',
  useOut: '포트 {port}에 보내기',
  useIn: '포트 {port}에서 수신',
};
export default oscport;
