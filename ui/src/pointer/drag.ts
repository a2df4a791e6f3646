
// Dragging cues and songs onto the timeline. One drag at a time: a floating label follows the
// pointer, the drop target under it is marked with "dragover", and the release hands the item
// to that target. Lanes register themselves as targets; the timeline listens for drag
// activity to prepare its lanes while a drag runs.
import type { Cue } from '../model/types';
import { trackPointerDrag } from './track';

export interface DragItem {
  kind: 'cue' | 'music';
  name?: string;
  color?: string;
  cueId?: string;
  /** Several cues dragged at once, or null for one. */
  cueIds?: string[] | null;
  musicId?: string;
  duration?: number;
  [member: string]: unknown;
}

export type DropHandler = (x: number, y: number, item: DragItem) => void;

interface DropTarget {
  element: Element;
  onDrop: DropHandler;
}

interface RunningDrag {
  item: DragItem;
  ghost: HTMLElement;
  marked: Element | null;
  detach: () => void;
}

const GHOST_OFFSET_PX = 12;

function placeGhost(ghost: HTMLElement, x: number, y: number): void {
  ghost.style.left = `${x + GHOST_OFFSET_PX}px`;
  ghost.style.top = `${y + GHOST_OFFSET_PX}px`;
}

function mark(drag: RunningDrag, element: Element | null): void {
  if (drag.marked === element) return;
  drag.marked?.classList.remove('dragover');
  element?.classList.add('dragover');
  drag.marked = element;
}

/** The drag item of one cue, or of the selected cues when more than one is selected. */
export function cueDragItem(cue: Pick<Cue, 'id' | 'name' | 'color'>, selectedIds: readonly string[] | null): DragItem {
  if (selectedIds && selectedIds.length > 1) {
    return { kind: 'cue', cueId: cue.id, cueIds: [...selectedIds], color: cue.color, name: `${selectedIds.length} cues` };
  }
  return { kind: 'cue', cueId: cue.id, cueIds: null, color: cue.color, name: cue.name };
}

/**
 * The drag and drop of one page: its drop targets, who listens for drags, and the drag running
 * (one pointer, one drag at a time).
 */
export function createDragAndDrop() {
  let targets: DropTarget[] = [];

  const activityListeners = new Set<(active: boolean) => void>();

  let running: RunningDrag | null = null;

  function tellActivity(active: boolean): void {
    for (const listener of [...activityListeners]) {
      try {
        listener(active);
      } catch {
        // A listener's failure must not stop the drag or the other listeners.
      }
    }
  }

  /**
   * The drop target under a point. The topmost element there decides: the last registered target
   * that is it or holds it wins. Lanes of the timeline may be covered by clips, playheads and
   * markers that belong to no target, so inside the timeline's scroll area the last target whose
   * rectangle holds the point is taken instead.
   */
  function dropTargetAt(x: number, y: number, list: readonly DropTarget[] = targets): DropTarget | null {
    const hit = document.elementFromPoint(x, y);
    if (!hit) return null;
    for (let i = list.length - 1; i >= 0; i -= 1) {
      const target = list[i];
      if (target.element === hit || target.element.contains(hit)) return target;
    }
    const scroll = hit.closest('.timeline-scroll');
    if (!scroll) return null;
    for (let i = list.length - 1; i >= 0; i -= 1) {
      const target = list[i];
      if (!scroll.contains(target.element)) continue;
      const r = target.element.getBoundingClientRect();
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return target;
    }
    return null;
  }

  function endDrag(): void {
    const drag = running;
    if (!drag) return;
    running = null;
    drag.detach();
    drag.ghost.remove();
    drag.marked?.classList.remove('dragover');
    for (const target of targets) target.element.classList.remove('dragover');
    tellActivity(false);
  }

  /** Starts dragging `item` from the press `event`; a drag still running ends first, dropping nothing. */
  function startDrag(event: { clientX: number; clientY: number; preventDefault(): void }, item: DragItem): void {
    endDrag();
    event.preventDefault();

    const ghost = document.createElement('div');
    ghost.className = 'drag-ghost';
    ghost.textContent = item.name || 'item';
    Object.assign(ghost.style, {
      position: 'fixed',
      zIndex: '2147483647',
      pointerEvents: 'none',
      padding: '3px 9px',
      borderRadius: '6px',
      color: '#fff',
      // The mini window's sheet has no signal colours of its own: the same green as a fallback.
      background: item.color || 'var(--neon-green, #46f0b0)',
      fontSize: '12px',
      fontWeight: '600',
      whiteSpace: 'nowrap',
      boxShadow: '0 6px 18px rgba(0, 0, 0, 0.45)',
    } satisfies Partial<CSSStyleDeclaration>);
    placeGhost(ghost, event.clientX, event.clientY);
    document.body.appendChild(ghost);

    const move = (e: PointerEvent) => {
      const drag = running;
      if (!drag) return;
      placeGhost(drag.ghost, e.clientX, e.clientY);
      mark(drag, dropTargetAt(e.clientX, e.clientY)?.element ?? null);
    };
    const finish = (e: Event, cancelled: boolean) => {
      const drag = running;
      if (!drag) return;
      if (cancelled) {
        endDrag();
        return;
      }
      const { clientX, clientY } = e as PointerEvent;
      const target = dropTargetAt(clientX, clientY);
      endDrag();
      if (!target) return;
      try {
        target.onDrop(clientX, clientY, drag.item);
      } catch (error) {
        console.error('drop failed', error);
      }
    };

    // No text selection and no drag of the web view's own while ours runs; the Escape that
    // cancels the drag closes nothing else.
    const detach = trackPointerDrag(move, finish, window, { keepEscape: true });
    running = { item, ghost, marked: null, detach };
    tellActivity(true);
  }

  function startCueDrag(
    event: { clientX: number; clientY: number; preventDefault(): void },
    cue: Pick<Cue, 'id' | 'name' | 'color'>,
    selectedIds: readonly string[] | null,
  ): void {
    startDrag(event, cueDragItem(cue, selectedIds));
  }

  /** Makes `element` a drop target; the returned function removes it again. */
  function registerDropTarget(element: Element, onDrop: DropHandler): () => void {
    const target: DropTarget = { element, onDrop };
    targets = [...targets, target];
    return () => {
      targets = targets.filter((t) => t !== target);
      element.classList.remove('dragover');
    };
  }

  /** Calls `callback` with true when a drag starts and false when it ends. */
  function onDragActive(callback: (active: boolean) => void): () => void {
    activityListeners.add(callback);
    return () => void activityListeners.delete(callback);
  }

  return { dropTargetAt, startDrag, startCueDrag, registerDropTarget, onDragActive };
}

/** The page's drag and drop. */
export const dragAndDrop = createDragAndDrop();

export const { dropTargetAt, startDrag, startCueDrag, registerDropTarget, onDragActive } = dragAndDrop;
