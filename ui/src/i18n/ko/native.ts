// The Korean texts the back end shows itself (native dialogs and the firewall help page); they are
// handed over with set_ui_strings.
import type { FullTable } from '../types';

const native: FullTable<'native'> = {
  saveAsTitle: 'Orvalis 프로젝트를 다른 이름으로 저장…',
  openTitle: 'Orvalis 프로젝트 열기',
  projectFilter: 'Orvalis 프로젝트',
  unresponsiveTitle: 'Orvalis',
  unresponsiveMessage:
    '인터페이스가 응답하지 않습니다.\n\n지금 애플리케이션을 종료하시겠습니까? (저장하지 않은 변경 사항은 사라집니다)',
  quitNow: '종료',
  cancel: '취소',
  winTitle: '이 Windows PC의 Resolume',
  winReached: '✓ 이 컴퓨터가 네트워크를 통해 Orvalis에 연결되었습니다.',
  winYourIp: '이 컴퓨터의 IP: **{ip}** — Orvalis ▸ OSC 대상 ▸ 호스트에 이 IP를 그대로 입력하세요.',
  winOpenOnPc:
    '이 페이지는 Resolume을 실행하는 Windows PC용입니다: 그 PC의 브라우저에서 http://{mac}/win 페이지를 여세요.',
  winStep1:
    '방화벽 도우미를 다운로드하여 실행하세요. Windows에서 관리자 권한을 요청합니다. SmartScreen 창이 나타나면 **추가 정보 ▸ 실행**을 누르세요.',
  winDownload: '{name} 다운로드',
  winStep2:
    'Resolume ▸ Preferences ▸ OSC: **OSC Input ON**, **Incoming Port** = Orvalis에서 이 PC에 설정한 포트.',
  winStep3:
    '테스트 / OSC에서 선택을 사용하려면: **OSC Output ON**, **Outgoing Address = {mac}**, **Outgoing Port = {inPort}**.',
  winStep4:
    'Orvalis에서 해당 출력의 **테스트**를 누르세요. Resolume ▸ Preferences ▸ OSC ▸ **Monitor**에 도착하는 모든 메시지가 표시됩니다.',
  winWhat:
    '도우미는 네트워크를 개인 네트워크로 설정하고, 모든 네트워크 유형에서 Resolume(Arena / Avenue)이 Windows Defender 방화벽(Windows Defender Firewall)을 통과하도록 허용하며, 이를 막는 이전 규칙을 끄고 UDP 7000–7010을 엽니다. 되돌리려면 Windows Defender 방화벽 ▸ 고급 설정에서 규칙 그룹 “Orvalis”를 삭제하세요.',
  firewallPrompt:
    'Orvalis에서 macOS 방화벽에 들어오는 연결(웹 리모트, 다른 컴퓨터의 OSC)을 허용하려고 합니다.',
  toscTitle: 'TouchOSC 레이아웃 열기',
  toscFilter: 'TouchOSC 레이아웃',
};
export default native;
