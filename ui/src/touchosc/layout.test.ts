import { describe, expect, it } from 'vitest';
import { onPage, parseLayout } from './layout';
import { controlsForKeyIn } from './match';
import { color, doc, frame, midi, node, osc, prop } from './layoutFixture';
import { testXmlParse } from './testXml';

const parse = (xml: string) => parseLayout(xml, testXmlParse);
const byName = (layout: ReturnType<typeof parse>, name: string) => layout.nodes.find((n) => n.name === name)!;

describe('parseLayout', () => {
  it('gives the 16 buttons of a grid whose template sends NOTE_ON 36 the notes 36 to 51', () => {
    const buttons = Array.from({ length: 16 }, (_, i) =>
      node('BUTTON', { props: [prop('s', 'name', `b${i}`), frame((i % 4) * 50, Math.floor(i / 4) * 50, 50, 50)] }),
    );
    const layout = parse(
      doc(
        node('GROUP', {
          props: [frame(0, 0, 400, 300)],
          children: [node('GRID', { props: [frame(100, 20, 200, 200)], messages: [midi('NOTE_ON', 0, 36)], children: buttons })],
        }),
      ),
    );
    const notes = layout.nodes.filter((n) => n.type === 'BUTTON').map((n) => n.midi.map((m) => [m.kind, m.num, m.fromGrid]));
    expect(notes).toEqual(Array.from({ length: 16 }, (_, i) => [['note', 36 + i, true]]));
    expect(layout.nodes.filter((n) => n.interactive)).toHaveLength(16);
    expect(byName(layout, 'b5')).toMatchObject({ x: 150, y: 70, w: 50, h: 50, depth: 2 });
    expect(layout.nodes.find((n) => n.type === 'GRID')!.interactive).toBe(false);
  });

  it('adds the grid index only to a child message marked INDEX', () => {
    const child = (i: number, idx: boolean) =>
      node('BUTTON', { props: [prop('s', 'name', `c${i}`)], messages: [midi('CONTROLCHANGE', 2, 10, { idx })] });
    const layout = parse(
      doc(node('GROUP', { children: [node('GRID', { messages: [midi('NOTE_ON', 0, 36)], children: [child(0, true), child(1, true), child(2, false)] })] })),
    );
    expect(['c0', 'c1', 'c2'].map((n) => byName(layout, n).midi.map((m) => [m.kind, m.ch, m.num, m.fromGrid]))).toEqual([
      [['cc', 2, 10, false]],
      [['cc', 2, 11, false]],
      [['cc', 2, 10, false]],
    ]);
  });

  it('reads pagers and their pages, and places each control on its page', () => {
    const page = (label: string, name: string, kids: string[]) =>
      node('GROUP', { props: [label ? prop('s', 'tabLabel', label) : '', name ? prop('s', 'name', name) : ''], children: kids });
    const button = (name: string) => node('BUTTON', { props: [prop('s', 'name', name), frame(10, 10, 40, 40)], messages: [midi('NOTE_ON', 0, 1)] });
    const layout = parse(
      doc(
        node('GROUP', {
          props: [frame(0, 0, 300, 300)],
          children: [
            node('PAGER', {
              id: 'pg1',
              props: [frame(20, 30, 200, 200), prop('i', 'tabbarSize', '32')],
              children: [page('Mix', 'ignored', [button('one')]), page('', 'Second', [button('two')]), page('', '', [])],
            }),
          ],
        }),
      ),
    );
    expect(layout.pagers).toEqual([
      {
        id: 'pg1',
        x: 20,
        y: 30,
        w: 200,
        tabH: 32,
        pg: [],
        pages: [
          { id: 'p0', name: 'Mix' },
          { id: 'p1', name: 'Second' },
          { id: 'p2', name: '3' },
        ],
      },
    ]);
    const one = byName(layout, 'one');
    const two = byName(layout, 'two');
    expect(two.pg).toEqual([['pg1', 1]]);
    expect(two).toMatchObject({ x: 30, y: 40 });
    expect([onPage(one, new Map()), onPage(two, new Map())]).toEqual([true, false]);
    expect([onPage(one, new Map([['pg1', 1]])), onPage(two, new Map([['pg1', 1]]))]).toEqual([false, true]);
  });

  it('gives a pager with its tab bar off a tab height of 0', () => {
    const layout = parse(doc(node('PAGER', { props: [prop('b', 'tabbar', '0'), prop('i', 'tabbarSize', '40')], children: [node('GROUP')] })));
    expect(layout.pagers[0].tabH).toBe(0);
  });

  it('skips an invisible node with its children', () => {
    const layout = parse(
      doc(
        node('GROUP', {
          children: [
            node('GROUP', {
              props: [prop('b', 'visible', '0'), prop('s', 'name', 'hidden')],
              children: [node('BUTTON', { props: [prop('s', 'name', 'inside')], messages: [midi('NOTE_ON', 0, 1)] })],
            }),
            node('BUTTON', { props: [prop('s', 'name', 'shown'), prop('b', 'visible', '1')], messages: [midi('NOTE_ON', 0, 2)] }),
          ],
        }),
      ),
    );
    expect(layout.nodes.map((n) => n.name)).toEqual(['', 'shown']);
  });

  it.each([
    ['a receiver on channel 9', [midi('NOTE_ON', 8, 1, { send: '0', receive: '1' })], 1],
    ['receivers on channels 9 and 16', [midi('NOTE_ON', 8, 1, { send: '0', receive: '1' }), midi('CONTROLCHANGE', 15, 2, { send: '0', receive: '1' })], 2],
    ['a receiver on channel 8', [midi('NOTE_ON', 7, 1, { send: '0', receive: '1' })], 0],
    ['a message that also sends', [midi('NOTE_ON', 8, 1, { send: '1', receive: '1' })], 0],
    ['a disabled receiver', [midi('NOTE_ON', 8, 1, { send: '0', receive: '1', enabled: '0' })], 0],
    ['no receive message', [midi('NOTE_ON', 0, 1)], 0],
  ])('counts the light receivers: %s', (_, messages, lights) => {
    expect(parse(doc(node('GROUP', { children: [node('BUTTON', { messages })] }))).lights).toBe(lights);
  });

  it.each([
    ['text that is not XML', '<node type="GROUP"><properties></node>', 'xml'],
    ['an empty text', '', 'xml'],
    ['a document without a node', doc('<other/>'), 'no node'],
  ])('fails on %s', (_, xml, error) => {
    expect(() => parse(xml)).toThrow(error);
  });

  it('takes a root named node, or the first node under the document element', () => {
    expect(parse(node('GROUP', { props: [prop('s', 'name', 'bare')] })).name).toBe('bare');
    expect(parse(doc(node('GROUP', { props: [prop('s', 'name', 'wrapped')] }))).name).toBe('wrapped');
  });

  it('keeps a control with the id "__proto__" as one more control', () => {
    const layout = parse(
      doc(
        node('GROUP', {
          children: [
            node('BUTTON', { id: '__proto__', messages: [midi('NOTE_ON', 0, 5)] }),
            node('BUTTON', { id: 'constructor', messages: [midi('NOTE_ON', 0, 5)] }),
            node('PAGER', { id: '__proto__p', children: [node('GROUP', { id: '__proto__' })] }),
          ],
        }),
      ),
    );
    expect(layout.nodes.filter((n) => n.interactive).map((n) => n.id)).toEqual(['__proto__', 'constructor']);
    expect(controlsForKeyIn(layout, 0, 'note:1:5')).toEqual(['__proto__', 'constructor']);
    expect(layout.pagers[0].pages[0].id).toBe('__proto__');
    expect(Object.prototype.hasOwnProperty.call(Object.prototype, 'interactive')).toBe(false);
  });

  it('reads the MIDI message kinds and skips note off, disabled and receive-only messages', () => {
    const layout = parse(
      doc(
        node('BUTTON', {
          messages: [
            midi('NOTE_ON', 1, 60),
            midi('NOTE_OFF', 1, 61),
            midi('control change', 2, 7),
            midi('PROGRAM_CHANGE', 3, 4),
            midi('PITCHBEND', 4, 0),
            midi('SYSEX', 4, 0),
            midi('NOTE_ON', 1, 62, { enabled: '0' }),
            midi('NOTE_ON', 1, 63, { send: '0', receive: '1' }),
          ],
        }),
      ),
    );
    expect(layout.nodes[0].midi.map((m) => `${m.kind}:${m.ch}:${m.num}`)).toEqual(['note:1:60', 'cc:2:7', 'pc:3:4', 'pb:4:0']);
  });

  it('joins OSC path partials; a filled-in part makes the path not exact', () => {
    const layout = parse(
      doc(
        node('FADER', {
          messages: [
            osc([{ type: 'CONSTANT', value: '/composition/layers/1/video/opacity' }], [{ type: 'constant', value: '0.5', conv: 'float' }]),
            osc([{ type: 'CONSTANT', value: '/composition/layers/' }, { type: 'INDEX', value: '' }, { type: '', value: '/clear' }]),
            osc([{ type: 'PROPERTY', value: 'name' }]),
            osc([{ type: 'CONSTANT', value: '/off' }], [], '0'),
            osc([]),
          ],
        }),
      ),
    );
    expect(layout.nodes[0].osc).toEqual([
      { path: '/composition/layers/1/video/opacity', exact: true, args: [{ type: 'CONSTANT', conv: 'FLOAT', value: '0.5' }] },
      { path: '/composition/layers/{index}/clear', exact: false, args: [] },
      { path: '{name}', exact: false, args: [] },
    ]);
    expect(layout.nodes[0].interactive).toBe(true);
  });

  it('reads the drawing properties', () => {
    const layout = parse(
      doc(
        node('GROUP', {
          props: [frame(5, 5, 640, 480), prop('s', 'name', 'Show'), color(0.1, 0.2, 0.3)],
          children: [
            node('LABEL', {
              props: [frame(10, 20, 100, 30), color(2, -1, 0.5, 0.4), prop('b', 'background', '0'), prop('s', 'text', 'prop text'), prop('i', 'textAlignH', '1')],
              values: [['text', 'Value text']],
            }),
            node('BUTTON', {
              props: [prop('i', 'shape', '2'), prop('b', 'outline', '1'), prop('f', 'cornerRadius', '4.5'), prop('s', 'text', 'from prop')],
              values: [['text', '']],
            }),
            node('FADER', { props: [prop('i', 'orientation', '1'), prop('f', 'textSize', '14')], values: [['x', '0.25']] }),
          ],
        }),
      ),
    );
    const [root, label, button, fader] = layout.nodes;
    expect(layout).toMatchObject({ w: 640, h: 480, name: 'Show' });
    expect(root).toMatchObject({ x: 0, y: 0, depth: 0, color: 'rgba(26, 51, 77, 1)', alpha: 1, bg: true, align: 2 });
    expect(label).toMatchObject({ x: 10, y: 20, color: 'rgba(255, 0, 128, 0.4)', alpha: 0.4, bg: false, text: 'Value text', align: 1, interactive: false });
    expect(button).toMatchObject({ round: true, outline: true, radius: 4.5, text: 'from prop', color: '', alpha: 0, interactive: false });
    expect(fader).toMatchObject({ orient: 1, textSize: 14, x0: 0.25 });
    expect(button.x0).toBeNaN();
  });

  it('sizes a layout without a root frame from its nodes, at least 1 by 1', () => {
    const kid = (x: number, y: number) => node('BUTTON', { props: [frame(x, y, 50, 20)] });
    expect(parse(doc(node('GROUP', { children: [kid(10, 10), kid(100, 200)] })))).toMatchObject({ w: 150, h: 220 });
    expect(parse(doc(node('GROUP')))).toMatchObject({ w: 1, h: 1 });
  });
});
