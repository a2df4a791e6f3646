// The Vietnamese checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ Cổng **{port}** là đầu vào OSC RIÊNG của Orvalis — những gì gửi ra đây sẽ quay về ứng dụng này và **không bao giờ tới Resolume**.',
  inIsRes:
    '✖ Orvalis **đang nghe trên cổng {port}** — chính là cổng mà Resolume {product} nhận lệnh. Hai ứng dụng trên một cổng: cue có thể không tới được Resolume và câu trả lời của Resolume có thể không tới được ứng dụng.',
  outNotRes:
    'Resolume {product} trên máy tính này nhận OSC ở cổng **{res}** — đầu ra này gửi tới **{port}**: Resolume không nhận được.',
  resInOff: 'OSC Input của Resolume {product} đang **TẮT** — hãy bật trong Resolume ▸ Preferences ▸ OSC.',
  backWrong:
    'Resolume trả lời về cổng **{back}**, Orvalis nghe trên **{inPort}** → Kiểm tra, học clip bằng TỰ GÁN và Đầu vào SMPTE sẽ không nhận được gì.',
  backAlso:
    '✓ Resolume trả lời về cổng **{back}** — Orvalis cũng tự nghe ở đó (Kiểm tra, học clip bằng TỰ GÁN và Đầu vào SMPTE nhận được mọi thứ). Đầu vào OSC **{inPort}** giữ nguyên.',
  backAway:
    'Resolume trả lời về **{host}:{back}** (một máy tính khác) — máy này không nhận được gì (Kiểm tra, TỰ GÁN, Đầu vào SMPTE).',
  resOutOff:
    'OSC Output của Resolume đang tắt: cue vẫn phát. Để dùng Kiểm tra, học clip bằng TỰ GÁN và Đầu vào SMPTE: hãy bật OSC Output tới 127.0.0.1 cổng **{inPort}**.',
  ok: '✓ Resolume {product} trên máy tính này: nhận lệnh ở cổng **{res}**, trả lời về **{back}** — tất cả đều khớp.',
  selfIn:
    '✖ Đầu vào OSC **{port}** là cổng của đầu ra **{name}** (cùng máy tính) — lệnh của đầu ra đó sẽ quay về ứng dụng này.',
  useOut: 'Gửi tới cổng {port}',
  useIn: 'Nghe trên cổng {port}',
};
export default oscport;
