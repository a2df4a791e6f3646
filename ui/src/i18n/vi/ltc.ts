// The Vietnamese texts of the LTC settings dialog.
import type { FullTable } from '../types';

const ltc: FullTable<'ltc'> = {
  title: 'LTC SMPTE — Bộ thu (chỉ nhận)',
  cancel: 'Hủy',
  save: 'Lưu',
  intro:
    'Orvalis đọc LTC (timecode SMPTE) từ một đầu vào âm thanh và kích hoạt các cue của show theo đó. Orvalis chỉ nhận timecode; không bao giờ tạo ra timecode.',
  audioOutput: 'Đầu ra âm thanh (nhạc)',
  audioOutputHint: 'Các bài hát trong thư viện nhạc phát ra đầu ra này.',
  audioInput: 'Đầu vào âm thanh (LTC)',
  refresh: 'Làm mới',
  rescanTitle: 'Quét lại các thiết bị âm thanh',
  channelsShort: '{n} kênh',
  systemDefault: '(mặc định hệ thống)',
  notConnected: '(chưa kết nối)',
  channelsDetected: 'Phát hiện {n} kênh',
  receiving: 'đang nhận qua {source}',
  sourceNative: 'bộ đọc gốc',
  channelOf: 'kênh {channel} trong số {channels}',
  sourceFps: 'nguồn {fps} fps',
  error: 'Lỗi: {error}',
  logError: 'LTC: {error}',
  channel: 'Kênh',
  inputChannel: 'Kênh đầu vào {n}',
  stereoPair: 'Cặp stereo ({a}+{b})',
  frames: 'Khung hình/giây',
  multitrack: 'Đọc LTC (đầu vào nhiều kênh)',
  oscInputs: 'ĐẦU VÀO OSC',
  addInput: 'Thêm đầu vào',
  oscInputsHint:
    'Các thiết bị khác gửi OSC tới {ip} trên cổng của một đầu vào; Resolume gửi phản hồi về cùng cổng đó.',
  listenAddressTitle: 'Địa chỉ để nghe; 0.0.0.0 nghe trên mọi mạng của máy tính này',
  oscOutputs: 'ĐẦU RA OSC',
  addOutput: 'Thêm đầu ra',
  oscOutputsHint: 'Các Resolume và những nơi nhận khác mà cue được gửi tới.',
  thisIp: 'IP của máy tính này:',
  inputAway: '“{requested}” không có mặt: đọc “{device}” cho đến khi nó trở lại',
  inputAwayNothing: '“{requested}” không có mặt: không đọc gì cho đến khi nó trở lại',
  inputAwayOwnOutput:
    '“{requested}” không có mặt: không đọc gì cho đến khi nó trở lại, vì đầu vào duy nhất còn lại mang chính đầu ra của các bài hát',
};
export default ltc;
