// The Korean texts of the Address OSC panel: the OSC Outs, their link test and the search for Resolume.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'OSC 대상',
  add: '추가',
  instanceName: '인스턴스 이름',
  on: '● 켜짐',
  connect: '연결',
  remove: '이 OSC 출력 제거',
  host: '호스트 / IP',
  port: '포트',
  helpSameMachine: '**이 컴퓨터의 Resolume:** 호스트 = {ip}, 포트 = Resolume의 Incoming Port.',
  helpTwoMachines: '**다른 컴퓨터의 Resolume** (두 컴퓨터가 같은 네트워크에 있어야 함):',
  helpStep1: '1. Resolume 컴퓨터에서: Preferences ▸ OSC ▸ OSC Input ON으로 설정하고 Incoming Port를 확인하세요.',
  helpStep2: '2. 여기서: 호스트 = 그 컴퓨터의 IP 주소, 포트 = 그 컴퓨터의 Incoming Port.',
  helpStep3: '3. **연결**을 누른 다음 **테스트**를 눌러 연결을 확인하세요.',
  helpNote:
    '테스트, OSC에서 선택, SMPTE 입력을 사용하려면 Resolume도 OSC Output을 이 컴퓨터로 보내야 합니다.',
  hostPlaceholder: '127.0.0.1 또는 192.168.1.20',
  needHost: 'Resolume을 실행하는 컴퓨터의 IP 주소를 입력하세요.',
  hostInvalid: '올바른 IP 주소가 아닙니다 — 192.168.1.20과 같은 형식으로 입력하세요.',
  subnetWarn:
    '{host}: 이 컴퓨터의 네트워크에 속하지 않는 주소입니다 (이 컴퓨터: {ips}). 주소와 케이블 / Wi-Fi를 확인하세요.',
  test: '테스트',
  testTitle: '테스트 메시지를 보내고 Resolume의 응답을 기다립니다',
  testing: '연결 확인 중…',
  resultError: '✖ 보낼 수 없습니다: {error}',
  resultEcho: '✓ Resolume이 응답했습니다 — 양방향으로 연결되었습니다.',
  resultNoEcho: '{target}에 보냈지만 Resolume이 응답하지 않았습니다. 확인할 사항:',
  checkInput: 'Resolume ▸ Preferences ▸ OSC에서 **OSC Input ON**과 Incoming Port **{port}** 설정을 확인하세요.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC에서 **OSC Output ON**과 대상 **{ip}** 포트 **{inPort}** 설정을 확인하세요 (응답을 받으려면 필요).',
  errHostUnreachableMac:
    '컴퓨터에 연결할 수 없습니다. Mac에서는 시스템 설정 ▸ 개인정보 보호 및 보안 ▸ 로컬 네트워크에서 Orvalis를 허용하세요.',
  errHostUnreachable: '컴퓨터에 연결할 수 없습니다: IP 주소, 케이블 / Wi-Fi, 컴퓨터가 켜져 있는지 확인하세요.',
  errNetworkUnreachable: '이 컴퓨터에서 {host}에 이르는 네트워크가 없습니다: 케이블 / Wi-Fi를 확인하세요.',
  errPermission: '시스템이 전송을 거부했습니다: 방화벽이나 보안 설정이 Orvalis를 차단하고 있습니다.',
  errResolve: '{host}: 이름을 찾을 수 없습니다 — 대신 IP 주소를 입력하세요.',
  errOther: '주소와 네트워크를 확인하세요.',
  stats: '메시지 {n}개 보냄',
  statsNone: '아직 보낸 메시지 없음',
  statsErr: ' · 오류 {n}개',
  resultSelf:
    '✖ 포트 {port}: Orvalis 자체의 OSC 입력입니다. 테스트 메시지가 Resolume이 아니라 이 앱으로 되돌아왔습니다.',
  resultNoEchoLocal: '이 컴퓨터의 {target}에 보냈지만 Resolume이 응답하지 않았습니다. 확인할 사항:',
  resultReached:
    '{host}의 컴퓨터에는 연결되지만, {target}에서 Resolume이 응답하지 않았습니다. 확인할 사항:',
  resultNoHost:
    '✖ 이 네트워크에서 {host}에 응답하는 컴퓨터가 없습니다 (이 컴퓨터: {ips}). IP 주소와 케이블 / Wi-Fi를 확인하세요.',
  checkFirewallWin:
    'Windows 방화벽이 Resolume을 차단하고 있을 수 있습니다: Resolume PC에서 **{url}** 페이지를 열고 안내를 따르세요.',
  checkFirewallWinOff:
    'Windows 방화벽이 Resolume을 차단하고 있을 수 있습니다: 웹 리모트를 시작한 다음 Resolume PC에서 **{url}** 페이지를 여세요.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor**에서 테스트 메시지가 도착하는지 확인할 수 있습니다.',
  helpShort: '같은 컴퓨터: 127.0.0.1 · 다른 컴퓨터: Resolume의 IP. 포트 = Resolume의 Incoming Port.',
  find: 'Resolume 찾기',
  finding: '검색 중…',
  findTitle: '이 컴퓨터와 로컬 네트워크에서 Resolume을 찾습니다',
  foundAt: 'Resolume 발견: {host} : {port} — 자동 입력됨',
  notFound:
    'Resolume을 찾지 못했습니다. Resolume의 OSC Output이 켜져 있고, {ip}의 포트 {inPort}에 보내고 있습니까?',
  seenResolume: 'Resolume이 **{ip}**에서 OSC를 보내고 있지만, 그쪽으로 보내는 출력이 없습니다 — {name}의 대상은 다른 곳입니다.',
  useIp: '{ip} 사용',
};
export default osc;
