// Pointer, drag and menu utilities shared by the views of both windows.

export { buttonsFor, installPointerShim, SHIM_GAP_MS, type PointerShimFlag } from './shim';
export {
  cueDragItem,
  onDragActive,
  registerDropTarget,
  startCueDrag,
  startDrag,
  type DragItem,
  type DropHandler,
} from './drag';
export { trackPointerDrag } from './track';
export {
  ContextMenuHost,
  placeMenu,
  showContextMenu,
  type ContextMenuAction,
  type ContextMenuItem,
  type ContextMenuSeparator,
} from './contextMenu';
export { fitFontSize, useFitFontSize } from './fitFontSize';
