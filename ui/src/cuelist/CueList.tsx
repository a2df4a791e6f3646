// The left panel: the project's folders and, under the active one, its cues in display order.
// Cues and folders are created, searched, selected, reordered and dragged onto the timeline from
// here; every change goes through the store.

import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { Icon } from '../dialogs/Icon';
import { SelectionBar } from '../dialogs/SelectionBar';
import { SearchField } from '../dialogs/widgets';
import { RichText, useT } from '../i18n';
import { hasKey } from '../model/maps';
import type { Cue, Folder, FolderId } from '../model/types';
import { showContextMenu, startCueDrag, trackPointerDrag } from '../pointer';
import { useStore } from '../store/useStore';
import { CueCard, type CueCardHandlers } from './CueCard';
import { FolderRow, type FolderRowHandlers } from './FolderRow';
import { handleCueListKey } from './keys';
import {
  clickSelection,
  displayedCues,
  dropsAfter,
  folderDropBefore,
  folderCues,
  searchKey,
  selectedCueSet,
  shiftRange,
  toggledSelection,
  visibleFolders,
  VIRTUAL_THRESHOLD,
  type RangeAnchor,
} from './listModel';
import { VirtualCueList } from './VirtualCueList';
import './cuelist.css';

/** Pointer travel (|dx| + |dy|) after which a press on a card becomes a drag. */
const DRAG_START_PX = 5;

/** The floating label and the insertion line of a folder drag, drawn outside React. */
function folderDragMarks(name: string) {
  const label = document.createElement('div');
  label.className = 'folder-drag-label';
  label.dataset.testid = 'folder-drag-label';
  label.textContent = name;
  const line = document.createElement('div');
  line.className = 'folder-drop-line';
  line.dataset.testid = 'folder-drop-line';
  line.style.display = 'none';
  document.body.append(label, line);
  return {
    place(x: number, y: number) {
      label.style.left = `${x + 10}px`;
      label.style.top = `${y + 6}px`;
    },
    line(rect: DOMRect | null, after: boolean) {
      if (!rect) {
        line.style.display = 'none';
        return;
      }
      line.style.display = 'block';
      line.style.left = `${rect.left}px`;
      line.style.width = `${rect.width}px`;
      line.style.top = `${(after ? rect.bottom : rect.top) - 1.5}px`;
    },
    remove() {
      label.remove();
      line.remove();
    },
  };
}

export function CueList() {
  const t = useT();
  const folders = useStore((s) => s.folders);
  const cues = useStore((s) => s.cues);
  const clips = useStore((s) => s.clips);
  const activeFolderId = useStore((s) => s.activeFolderId);
  const playingFolderId = useStore((s) => s.playingFolderId);
  const fps = useStore((s) => s.fps);
  const selectedCueId = useStore((s) => s.selectedCueId);
  const selectedCueIds = useStore((s) => s.selectedCueIds);
  const selectedClipIds = useStore((s) => s.selectedClipIds);
  const clipboardSize = useStore((s) => s.cuesClipboard?.length ?? 0);

  const [search, setSearch] = useState('');
  const [draggedFolder, setDraggedFolder] = useState<FolderId | null>(null);
  // The cue "+ Cue" just made: selected and scrolled into view once its card is there.
  const [revealed, setRevealed] = useState<{ id: string } | null>(null);
  const anchor = useRef<RangeAnchor | null>(null);
  const query = searchKey(search);

  const shownFolders = useMemo(() => visibleFolders(folders, cues, query, fps), [folders, cues, query, fps]);
  const activeFolder = folders.find((f) => f.id === activeFolderId) ?? null;
  const shownCues = useMemo(
    () => (activeFolder ? displayedCues(activeFolder, cues, clips, query, fps) : []),
    [activeFolder, cues, clips, query, fps],
  );
  // A Shift-click reads the order on screen at the moment of the click.
  const displayed = useRef<string[]>([]);
  displayed.current = shownCues.map((cue) => cue.id);

  const selected = useMemo(
    () => selectedCueSet(selectedCueId, selectedCueIds, selectedClipIds, clips),
    [selectedCueId, selectedCueIds, selectedClipIds, clips],
  );
  const hasSelection = selectedCueIds.length > 0 || (selectedCueId !== null && hasKey(cues, selectedCueId));
  const selCount = selectedCueIds.length > 0 ? selectedCueIds.length : hasSelection ? 1 : 0;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (handleCueListKey(event, useStore.getState())) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const cueHandlers = useMemo<CueCardHandlers>(() => {
    const store = () => useStore.getState();
    const folderOfCue = (cueId: string): FolderId =>
      store().folders.find((f) => f.children.includes(cueId))?.id ?? store().activeFolderId;
    return {
      press(event: ReactPointerEvent, cue: Cue) {
        if (event.button !== 0) return;
        store().setFocusedPanel('cues');
        const folderId = folderOfCue(cue.id);
        if (event.ctrlKey || event.metaKey) {
          store().setSelectedCueIds(toggledSelection(store().selectedCueIds, cue.id));
          anchor.current = { folderId, cueId: cue.id };
          return;
        }
        if (event.shiftKey) {
          store().setSelectedCueIds(shiftRange(displayed.current, anchor.current, folderId, cue.id));
          return;
        }
        const x0 = event.clientX;
        const y0 = event.clientY;
        const stop = trackPointerDrag(
          (move) => {
            if (Math.abs(move.clientX - x0) + Math.abs(move.clientY - y0) <= DRAG_START_PX) return;
            stop();
            const ids = store().selectedCueIds;
            startCueDrag(move, cue, ids.length > 1 && ids.includes(cue.id) ? ids : null);
          },
          (_end, cancelled) => {
            if (cancelled) return;
            useStore.setState(clickSelection(store().clips, cue.id));
            anchor.current = { folderId, cueId: cue.id };
          },
        );
      },
      menu(event: ReactMouseEvent, cue: Cue) {
        const state = store();
        state.setFocusedPanel('cues');
        if (!state.selectedCueIds.includes(cue.id)) state.setSelectedCueIds([cue.id]);
        const clipboard = (store().cuesClipboard?.length ?? 0) > 0;
        showContextMenu(event, [
          { label: t('cueList.copy'), on: () => store().copySelectedCues(false), testid: 'cue-menu-copy' },
          { label: t('cueList.cut'), on: () => store().copySelectedCues(true), testid: 'cue-menu-cut' },
          { label: t('cueList.paste'), on: () => store().pasteCuesToActiveFolder(), disabled: !clipboard, testid: 'cue-menu-paste' },
          { sep: true },
          { label: t('cueList.moveUp'), on: () => store().moveSelectedCues(-1), testid: 'cue-menu-up' },
          { label: t('cueList.moveDown'), on: () => store().moveSelectedCues(1), testid: 'cue-menu-down' },
          { sep: true },
          { label: t('cueList.delete'), on: () => store().deleteSelectedCues(), danger: true, testid: 'cue-menu-delete' },
        ]);
      },
      grip(event: ReactPointerEvent, cue: Cue) {
        if (event.button !== 0) return;
        event.stopPropagation();
        event.preventDefault();
        store().setFocusedPanel('cues');
        const folderId = folderOfCue(cue.id);
        let lastTarget: string | null = null;
        const release = store()._holdEdit();
        trackPointerDrag(
          (move) => {
            const hit = document.elementFromPoint(move.clientX, move.clientY);
            const target = hit?.closest<HTMLElement>('[data-cue-id]')?.dataset.cueId ?? null;
            if (!target || target === cue.id || target === lastTarget) return;
            lastTarget = target;
            store().moveCueInFolder(folderId, cue.id, target);
          },
          // The release closes the drag's undo step.
          () => {
            release();
            store()._flushEdit();
          },
        );
      },
      remove(cue: Cue) {
        store().deleteCue(cue.id);
      },
    };
  }, [t]);

  const folderHandlers = useMemo<FolderRowHandlers>(() => {
    const store = () => useStore.getState();
    return {
      activate: (id) => store().setActiveFolder(id),
      rename: (id, name) => store().renameFolder(id, name),
      recolor: (id, color) => store().setFolderColor(id, color),
      setOffset: (id, frames) => store().setFolderOffset(id, frames),
      toggle: (id) => store().toggleFolderCollapse(id),
      duplicate: (id) => store().duplicateFolder(id),
      remove: (id) => store().deleteFolder(id),
      menu(event: ReactMouseEvent, folder: Folder) {
        store().setFocusedPanel('cues');
        const only = store().folders.length <= 1;
        showContextMenu(event, [
          { label: t('cueList.duplicateFolder'), on: () => store().duplicateFolder(folder.id), testid: 'folder-menu-duplicate' },
          { sep: true },
          {
            label: t('cueList.deleteFolder'),
            on: () => store().deleteFolder(folder.id),
            danger: true,
            disabled: only,
            testid: 'folder-menu-delete',
          },
        ]);
      },
      grip(event: ReactPointerEvent, folder: Folder) {
        if (event.button !== 0) return;
        event.stopPropagation();
        event.preventDefault();
        store().setFocusedPanel('cues');
        const marks = folderDragMarks(folder.name);
        marks.place(event.clientX, event.clientY);
        setDraggedFolder(folder.id);
        let drop: { target: FolderId; after: boolean } | null = null;
        trackPointerDrag(
          (move) => {
            marks.place(move.clientX, move.clientY);
            const row = document.elementFromPoint(move.clientX, move.clientY)?.closest<HTMLElement>('[data-folder-id]');
            const target = row?.dataset.folderId;
            if (!row || !target || target === folder.id) {
              drop = null;
              marks.line(null, false);
              return;
            }
            const rect = row.getBoundingClientRect();
            const after = dropsAfter(move.clientY, rect.top, rect.bottom);
            drop = { target, after };
            marks.line(rect, after);
          },
          (_end, cancelled) => {
            marks.remove();
            setDraggedFolder(null);
            if (cancelled || !drop) return;
            const before = folderDropBefore(store().folders, folder.id, drop.target, drop.after);
            if (before !== undefined) store().moveFolder(folder.id, before);
          },
        );
      },
    };
  }, [t]);

  const renderCard = useCallback(
    (cue: Cue) => <CueCard key={cue.id} cue={cue} selected={selected.has(cue.id)} handlers={cueHandlers} />,
    [selected, cueHandlers],
  );

  const pressList = (event: ReactPointerEvent) => {
    const store = useStore.getState();
    store.setFocusedPanel('cues');
    const target = event.target as Element | null;
    if (target?.closest?.('.cue-card, .folder-row')) return;
    store.clearCueSelection();
    store.clearClipSelection();
  };

  const run = (action: () => void) => () => action();
  const store = useStore.getState;

  const addCue = () => {
    const id = store().addCue();
    const state = store();
    const folder = state.folders.find((f) => f.children.includes(id));
    if (folder?.collapsed) state.toggleFolderCollapse(folder.id);
    // A search the new cue does not match would hide it.
    setSearch('');
    useStore.setState(clickSelection(store().clips, id));
    setRevealed({ id });
  };

  return (
    <div className="panel cue-list-panel" data-testid="cue-list" onPointerDownCapture={() => store().setFocusedPanel('cues')}>
      {/* The head and the bar stay on top of a long list: "+ Cue" must not scroll away. */}
      <div className="cue-list-top" data-testid="cue-list-top">
        <div className="panel-head">
          <div className="panel-title">
            <span className="accent" />
            {t('cueList.title')}
          </div>
          <div className="panel-tools">
            <button
              type="button"
              className="btn sm"
              data-testid="cue-add"
              title={t('cueList.addCueTitle')}
              onClick={addCue}
            >
              <Icon name="plus" size={12} />
              {t('cueList.addCue')}
            </button>
            <button
              type="button"
              className="btn sm"
              data-testid="folder-add"
              title={t('cueList.addFolderTitle')}
              onClick={run(() => store().addFolder())}
            >
              <Icon name="plus" size={12} />
              {t('cueList.addFolder')}
            </button>
          </div>
        </div>
        <div className="cue-list-bar">
          <SelectionBar
            className="cue-list-actions"
            countClassName="cue-sel-count"
            countTestid="cue-sel-count"
            hasSelection={hasSelection}
            canPaste={clipboardSize > 0}
            texts="cueList"
            count={t('cueList.selCount', { n: selCount })}
            pasteTitle={t('cueList.pasteHere')}
            actions={{
              copy: () => store().copySelectedCues(false),
              cut: () => store().copySelectedCues(true),
              paste: () => store().pasteCuesToActiveFolder(),
              move: (step) => store().moveSelectedCues(step),
              delete: () => store().deleteSelectedCues(),
            }}
          />
          <SearchField
            className="cue-search"
            testid="cue-search"
            value={search}
            placeholder={t('cueList.searchPlaceholder')}
            clearTitle={t('cueList.clearSearch')}
            onChange={setSearch}
          />
        </div>
      </div>
      <div className="cue-list-body" data-testid="cue-list-body" onPointerDown={pressList}>
        {shownFolders.map((folder) => {
          const active = folder.id === activeFolderId;
          return (
            <div className="folder-block" key={folder.id}>
              <FolderRow
                folder={folder}
                active={active}
                playing={folder.id === playingFolderId}
                dragging={folder.id === draggedFolder}
                count={folderCues(folder, cues).length}
                canDelete={folders.length > 1}
                fps={fps}
                handlers={folderHandlers}
              />
              {active && !folder.collapsed && (
                <FolderCues
                  cues={shownCues}
                  searching={query !== ''}
                  search={search.trim()}
                  renderCard={renderCard}
                  revealed={revealed}
                />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function FolderCues({
  cues,
  searching,
  search,
  renderCard,
  revealed,
}: {
  cues: readonly Cue[];
  searching: boolean;
  search: string;
  renderCard: (cue: Cue) => ReactNode;
  revealed: { id: string } | null;
}) {
  const t = useT();
  const list = useRef<HTMLDivElement>(null);
  const revealIndex = revealed ? cues.findIndex((cue) => cue.id === revealed.id) : -1;
  useLayoutEffect(() => {
    if (!revealed || cues.length > VIRTUAL_THRESHOLD) return;
    const card = list.current?.querySelector<HTMLElement>(`[data-cue-id="${CSS.escape(revealed.id)}"]`);
    card?.scrollIntoView({ block: 'nearest' });
    // Only the request of this click: a later render leaves the scroll alone.
  }, [revealed]);
  if (cues.length === 0) {
    return searching ? (
      <div className="cue-list-hint" data-testid="cue-no-match">
        {t('cueList.noMatch', { query: search })}
      </div>
    ) : (
      <RichText as="div" className="cue-list-hint" data-testid="cue-empty" text={t('cueList.emptyHint')} />
    );
  }
  if (cues.length > VIRTUAL_THRESHOLD) {
    const reveal = revealed && revealIndex >= 0 ? { index: revealIndex, request: revealed } : null;
    return <VirtualCueList cues={cues} renderCard={renderCard} reveal={reveal} />;
  }
  return (
    <div className="cue-cards" data-testid="cue-cards" ref={list}>
      {cues.map(renderCard)}
    </div>
  );
}
