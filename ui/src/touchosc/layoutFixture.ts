// Builders of small hand-made TouchOSC layouts for the tests, in the file's own XML shape.

export const prop = (type: string, key: string, value: string): string =>
  `<property type="${type}"><key><![CDATA[${key}]]></key><value>${value}</value></property>`;

export const frame = (x: number, y: number, w: number, h: number): string =>
  prop('r', 'frame', `<x>${x}</x><y>${y}</y><w>${w}</w><h>${h}</h>`);

export const color = (r: number, g: number, b: number, a = 1): string =>
  prop('c', 'color', `<r>${r}</r><g>${g}</g><b>${b}</b><a>${a}</a>`);

export interface MidiOpts {
  send?: string;
  receive?: string;
  enabled?: string;
  idx?: boolean;
  data2?: number;
}

export function midi(type: string, ch: number, data1: number, o: MidiOpts = {}): string {
  return (
    `<midi><enabled>${o.enabled ?? '1'}</enabled><send>${o.send ?? '1'}</send><receive>${o.receive ?? '0'}</receive>` +
    `<feedback>0</feedback><message><type>${type}</type><channel>${ch}</channel><data1>${data1}</data1>` +
    `<data2>${o.data2 ?? 127}</data2></message><values><value><type>CONSTANT</type></value>` +
    `<value><type>${o.idx ? 'INDEX' : 'CONSTANT'}</type></value></values></midi>`
  );
}

export interface Partial {
  type: string;
  value: string;
  conv?: string;
}

export function osc(path: Partial[], args: Partial[] = [], enabled = '1'): string {
  const part = (p: Partial) =>
    `<partial><type>${p.type}</type><conversion>${p.conv ?? 'STRING'}</conversion><value>${p.value}</value></partial>`;
  return (
    `<osc><enabled>${enabled}</enabled><send>1</send><receive>0</receive>` +
    `<path>${path.map(part).join('')}</path><arguments>${args.map(part).join('')}</arguments></osc>`
  );
}

export interface NodeOpts {
  id?: string;
  props?: string[];
  values?: Array<[string, string]>;
  messages?: string[];
  children?: string[];
}

export function node(type: string, o: NodeOpts = {}): string {
  const id = o.id === undefined ? '' : ` ID="${o.id}"`;
  const values = (o.values ?? [])
    .map(([k, v]) => `<value><key><![CDATA[${k}]]></key><locked>0</locked><default><![CDATA[${v}]]></default></value>`)
    .join('');
  return (
    `<node${id} type="${type}"><properties>${(o.props ?? []).join('')}</properties>` +
    `<values>${values}</values><messages>${(o.messages ?? []).join('')}</messages>` +
    `<children>${(o.children ?? []).join('')}</children></node>`
  );
}

export const doc = (root: string): string => `<?xml version="1.0" encoding="UTF-8"?><lexml version="3">${root}</lexml>`;
