// The keyframe editor a Float cue's clip shows, and the arithmetic it draws with.
export { KeyframeEditor, type KeyframeEditorProps } from './KeyframeEditor';
export { editorHeight, type KeyframeValueSpec } from './geometry';
