import { createElement, type ElementType, type HTMLAttributes, type ReactNode } from 'react';

export interface RichTextProps extends Omit<HTMLAttributes<HTMLElement>, 'children'> {
  /** The text: "**" pairs mark bold passages, line breaks stay line breaks. */
  text: string | null | undefined;
  /** The element to render, "span" by default. */
  as?: ElementType;
}

/**
 * Shows a text with its bold passages and line breaks. Texts carry outside words (file, peer
 * and port names, OSC addresses), so every piece becomes a text node, a <b> or a <br>: markup
 * inside the text stays visible as text.
 */
export function RichText({ text, as = 'span', ...props }: RichTextProps) {
  // Children are always given, even when empty: React then refuses any raw-markup property
  // instead of rendering it.
  return createElement(as, { ...props, children: richTextNodes(text) });
}

function richTextNodes(text: string | null | undefined): ReactNode[] {
  const nodes: ReactNode[] = [];
  (text ?? '').split(/\r\n|\n|\r/).forEach((line, lineIndex) => {
    if (lineIndex > 0) nodes.push(createElement('br', { key: `br${lineIndex}` }));
    // Odd pieces lie between two marks; a lone mark makes the rest of the line bold.
    line.split('**').forEach((piece, pieceIndex) => {
      if (piece === '') return;
      nodes.push(
        pieceIndex % 2 === 1 ? createElement('b', { key: `b${lineIndex}.${pieceIndex}` }, piece) : piece,
      );
    });
  });
  return nodes;
}
