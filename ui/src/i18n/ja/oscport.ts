// Checks of the OSC ports against Resolume's own OSC preferences.
import type { FullTable } from '../types';

const oscport: FullTable<'oscport'> = {
  self: '✖ ポート **{port}** は Orvalis 自身の OSC 入力です — ここから送ったものはこのアプリに戻り、**Resolume には届きません**。',
  inIsRes:
    '✖ Orvalis は**ポート {port} で待ち受けています** — Resolume {product} がコマンドを受け付けるのと同じポートです。1 つのポートに 2 つのアプリがあるため、キューが Resolume に届かず、その応答がアプリに届かない可能性があります。',
  outNotRes:
    'このコンピューター上の Resolume {product} はポート **{res}** で OSC を受け付けます — この出力の送信先は **{port}** のため、Resolume には届きません。',
  resInOff: 'Resolume {product} の OSC Input が**オフ**です — Resolume ▸ Preferences ▸ OSC でオンにしてください。',
  backWrong:
    'Resolume はポート **{back}** に応答し、Orvalis は **{inPort}** で待ち受けています → 「テスト」、オートトリガーでのクリップ学習、SMPTE 入力には何も届きません。',
  backAlso:
    '✓ Resolume はポート **{back}** に応答します — Orvalis は自動的にそこでも待ち受けます（「テスト」、オートトリガーでのクリップ学習、SMPTE 入力にすべて届きます）。OSC 入力 **{inPort}** はそのままです。',
  backAway:
    'Resolume は **{host}:{back}**（別のコンピューター）に応答します — このコンピューターには何も届きません（「テスト」、オートトリガー、SMPTE 入力）。',
  resOutOff:
    'Resolume の OSC Output はオフです。キューは引き続き再生されます。「テスト」、オートトリガーでのクリップ学習、SMPTE 入力を使うには、OSC Output をオンにして 127.0.0.1 のポート **{inPort}** へ送信してください。',
  ok: '✓ このコンピューター上の Resolume {product}：ポート **{res}** でコマンドを受け付け、**{back}** に応答 — すべて一致しています。',
  selfIn:
    '✖ OSC 入力 **{port}** は出力 **{name}** のポートです（同じコンピューター）— その出力のコマンドがこのアプリに戻ってきます。',
  useOut: 'ポート {port} へ送信',
  useIn: 'ポート {port} で待ち受け',
};
export default oscport;
