// The Spanish tables, one per namespace, each giving every key of its English table.
import app from './app';
import audio from './audio';
import backup from './backup';
import clipx from './clipx';
import counters from './counters';
import cueList from './cueList';
import dialogs from './dialogs';
import engine from './engine';
import errors from './errors';
import files from './files';
import follow from './follow';
import inspector from './inspector';
import ltc from './ltc';
import ltcAudio from './ltcAudio';
import ltcDelay from './ltcDelay';
import menu from './menu';
import midirec from './midirec';
import mini from './mini';
import monitor from './monitor';
import music from './music';
import native from './native';
import notes from './notes';
import noteslane from './noteslane';
import osc from './osc';
import oscport from './oscport';
import panel from './panel';
import recosc from './recosc';
import remote from './remote';
import scope from './scope';
import store from './store';
import theme from './theme';
import timeline from './timeline';
import titlebar from './titlebar';
import toolbar from './toolbar';
import touchosc from './touchosc';
import webRemote from './webRemote';
import type { LanguageTables } from '../types';

export const tables: LanguageTables = {
  app,
  audio,
  backup,
  clipx,
  counters,
  cueList,
  dialogs,
  engine,
  errors,
  files,
  follow,
  inspector,
  ltc,
  ltcAudio,
  ltcDelay,
  menu,
  midirec,
  mini,
  monitor,
  music,
  native,
  notes,
  noteslane,
  osc,
  oscport,
  panel,
  recosc,
  remote,
  scope,
  store,
  theme,
  timeline,
  titlebar,
  toolbar,
  touchosc,
  webRemote,
};
