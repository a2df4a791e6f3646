// The Vietnamese Address OSC panel: the OSC Outs, their link test and the search for Resolume.
import type { FullTable } from '../types';

const osc: FullTable<'osc'> = {
  title: 'Địa chỉ OSC',
  add: 'Thêm',
  instanceName: 'Tên đầu ra',
  on: '● BẬT',
  connect: 'Kết nối',
  remove: 'Gỡ đầu ra OSC này',
  host: 'Máy chủ / IP',
  port: 'Cổng',
  helpSameMachine: '**Resolume trên máy tính này:** Máy chủ = {ip}, Cổng = Incoming Port của Resolume.',
  helpTwoMachines: '**Resolume trên máy tính khác** (cả hai cùng một mạng):',
  helpStep1: '1. Trên máy tính chạy Resolume: Preferences ▸ OSC ▸ OSC Input ON, và ghi lại Incoming Port.',
  helpStep2: '2. Tại đây: Máy chủ = địa chỉ IP của máy tính đó, Cổng = Incoming Port của máy đó.',
  helpStep3: '3. Nhấn **Kết nối**, rồi nhấn **Kiểm tra** để xác nhận liên kết.',
  helpNote:
    'Để dùng Kiểm tra, Chọn từ OSC và Đầu vào SMPTE, Resolume cũng phải gửi OSC Output về máy tính này.',
  hostPlaceholder: '127.0.0.1 hoặc 192.168.1.20',
  needHost: 'Hãy nhập địa chỉ IP của máy tính đang chạy Resolume.',
  hostInvalid: 'Địa chỉ IP không hợp lệ — hãy nhập theo dạng 192.168.1.20.',
  subnetWarn:
    '{host} không thuộc mạng nào của máy tính này (máy tính này: {ips}). Hãy kiểm tra địa chỉ và cáp / Wi-Fi.',
  test: 'Kiểm tra',
  testTitle: 'Gửi một thông điệp thử và chờ Resolume trả lời',
  testing: 'Đang kiểm tra liên kết…',
  resultError: '✖ Không gửi được: {error}',
  resultEcho: '✓ Resolume đã trả lời — liên kết hoạt động cả hai chiều.',
  resultNoEcho: 'Đã gửi tới {target}, nhưng Resolume không trả lời. Hãy kiểm tra:',
  checkInput: 'Resolume ▸ Preferences ▸ OSC: **OSC Input ON** với Incoming Port **{port}**.',
  checkOutgoing:
    'Resolume ▸ Preferences ▸ OSC: **OSC Output ON** tới **{ip}** cổng **{inPort}** (cần để nhận câu trả lời).',
  errHostUnreachableMac:
    'Không kết nối được tới máy tính. Trên Mac, hãy cho phép Orvalis trong Cài đặt hệ thống ▸ Quyền riêng tư & Bảo mật ▸ Mạng cục bộ.',
  errHostUnreachable: 'Không kết nối được tới máy tính: hãy kiểm tra địa chỉ IP, cáp / Wi-Fi và máy đó đã bật chưa.',
  errNetworkUnreachable: 'Không có mạng nào từ máy tính này dẫn tới {host}: hãy kiểm tra cáp / Wi-Fi.',
  errPermission: 'Hệ thống từ chối gửi: tường lửa hoặc một thiết lập bảo mật đang chặn Orvalis.',
  errResolve: 'Không tìm thấy tên {host} — hãy nhập địa chỉ IP thay cho tên.',
  errOther: 'Hãy kiểm tra địa chỉ và mạng.',
  stats: 'Đã gửi {n} thông điệp',
  statsNone: 'Chưa gửi gì',
  statsErr: ' · {n} lỗi',
  resultSelf:
    '✖ Cổng {port} là đầu vào OSC của chính Orvalis: thông điệp thử đã quay về ứng dụng này, không phải từ Resolume.',
  resultNoEchoLocal: 'Đã gửi tới {target} trên máy tính này, nhưng Resolume không trả lời. Hãy kiểm tra:',
  resultReached:
    'Máy tính tại {host} có phản hồi, nhưng Resolume không trả lời từ {target}. Hãy kiểm tra:',
  resultNoHost:
    '✖ Không có máy tính nào trả lời tại {host} trên mạng này (máy tính này: {ips}). Hãy kiểm tra địa chỉ IP và cáp / Wi-Fi.',
  checkFirewallWin:
    'Tường lửa Windows có thể đang chặn Resolume: trên PC chạy Resolume, hãy mở **{url}** và làm theo các bước.',
  checkFirewallWinOff:
    'Tường lửa Windows có thể đang chặn Resolume: hãy khởi động Điều khiển web, rồi mở **{url}** trên PC chạy Resolume.',
  checkMonitor: 'Resolume ▸ Preferences ▸ OSC ▸ **Monitor** cho biết thông điệp thử có đến hay không.',
  helpShort: 'Cùng máy tính: 127.0.0.1 · máy tính khác: IP của Resolume. Cổng = Incoming Port của Resolume.',
  find: 'Tìm Resolume',
  finding: 'Đang tìm…',
  findTitle: 'Tìm Resolume trên máy tính này và trong mạng cục bộ',
  foundAt: 'Đã tìm thấy Resolume tại {host} : {port} — đã điền sẵn',
  notFound:
    'Không tìm thấy Resolume. OSC Output của Resolume đã bật và đang gửi tới {ip} cổng {inPort} chưa?',
  seenResolume: 'Resolume đang gửi OSC từ **{ip}**, nhưng không có đầu ra nào gửi tới đó — {name} đang gửi tới nơi khác.',
  useIp: 'Dùng {ip}',
};
export default osc;
