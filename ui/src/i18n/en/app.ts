// Application messages, panel names and divider tooltips of the main window.
export default {
  uiRestartedTitle: 'The interface was restarted',
  uiRestartedMessage:
    'The interface was reloaded. Your show, including its unsaved changes, has been restored.',
  uiRestartedMessageMissing:
    'The interface was reloaded and your show has been restored, but {n, plural, one {# song has} other {# songs have}} no audio data. Add {n, plural, one {it} other {them}} again from the music library.',
  oscInListening: 'OSC IN listening on UDP {port}',
  oscInError: 'OSC IN: {error}',
  oscInFailedTitle: 'Could not open the OSC IN port',
  oscInFailedMessage:
    'UDP port {port} could not be opened for incoming OSC:\n{error}\n\nAnother program may be using it. Choose another port in {menu}.',
  remoteCueFallback: 'cue',
  remoteClipFallback: 'clip',
  resizeCueListMusic: 'Drag to resize the cue list and the music library',
  resizeLeft: 'Drag to resize the left column',
  resizeTimelineInspector: 'Drag to resize the timeline and the inspector',
  resizeRight: 'Drag to resize the right column',
  resizeDock: 'Drag to resize the bottom dock',
  panelTitleBar: 'Title bar',
  panelToolbar: 'Toolbar',
  panelCueList: 'Cue list',
  panelMusicLibrary: 'Music library',
  panelCounters: 'Counters',
  panelTimeline: 'Timeline',
  panelCueInspector: 'Cue inspector',
  panelAddressOsc: 'Address OSC',
  panelWebRemote: 'Web Remote',
  panelMonitorDock: 'Monitor dock',
  panelLtcSettings: 'LTC settings',
  panelInterfaceColor: 'Interface color',
  panelMenu: 'Menu',
  panelDialogs: 'Dialogs',
  autosaveRestored: 'Restored the last session: {name}',
  autosaveSetAsideTitle: 'Started with a clean show',
  autosaveSetAsideMessage:
    'The last starts did not finish, so the autosaved show was set aside and Orvalis started with a clean show.\n\nThe set-aside files are kept in:\n{dir}',
  reopenFailedTitle: 'The show file could not be read',
  reopenFailedRestoredMessage:
    'The file of the last show, {path}, could not be read:\n{error}\n\nThe show was restored from the autosave and is not saved: save it to keep it.',
  reopenFailedMessage:
    'The file of the last show, {path}, could not be read:\n{error}\n\nOrvalis started with a new show.',
};
