// A note's text: plain text (or its dimmed placeholder) until clicked, then a growing text area
// that writes back when it is left. Keys typed in it stay in it.

import { useLayoutEffect, useRef, useState } from 'react';

export interface NoteTextProps {
  text: string;
  placeholder: string;
  /** Shift+Enter inserts a line break instead of ending the editing. */
  multiline: boolean;
  onCommit: (text: string) => void;
  testid: string;
}

function fitHeight(area: HTMLTextAreaElement): void {
  area.style.height = 'auto';
  area.style.height = `${area.scrollHeight}px`;
}

export function NoteText({ text, placeholder, multiline, onCommit, testid }: NoteTextProps) {
  const [editing, setEditing] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  // Enter and Escape end the editing before the blur that follows; the blur must not write again.
  const ended = useRef(false);

  useLayoutEffect(() => {
    const el = area.current;
    if (!editing || !el) return;
    fitHeight(el);
    el.focus();
    el.select();
  }, [editing]);

  const finish = (write: boolean): void => {
    if (ended.current) return;
    ended.current = true;
    const next = (area.current?.value ?? text).trim();
    setEditing(false);
    if (write && next !== text) onCommit(next);
  };

  if (!editing) {
    return (
      <div
        className={text ? 'note-text' : 'note-text empty'}
        data-testid={testid}
        onClick={() => {
          ended.current = false;
          setEditing(true);
        }}
      >
        {text || placeholder}
      </div>
    );
  }
  return (
    <textarea
      ref={area}
      className="note-text-edit"
      data-testid={`${testid}-edit`}
      rows={1}
      defaultValue={text}
      placeholder={placeholder}
      onInput={(event) => fitHeight(event.currentTarget)}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Escape') {
          event.preventDefault();
          finish(false);
        } else if (event.key === 'Enter' && !event.nativeEvent.isComposing && !(multiline && event.shiftKey)) {
          event.preventDefault();
          finish(true);
        }
      }}
    />
  );
}
