// The catalogue of ready-made Resolume actions a cue's address is picked from. "*" in a template
// stands for a layer, clip, column, group, deck or effect the user fills in.

export interface OscPreset {
  /** Stored in a cue's presetId. */
  id: string;
  label: string;
  template: string;
  /** CSS colour of cues made from the row. */
  color: string;
  hint: string;
}

const ORANGE = 'var(--orange)';
const GREEN = 'var(--neon-green)';
const RED = 'var(--neon-red)';
const BLUE = 'var(--neon-blue)';
const YELLOW = 'var(--neon-yellow)';
const PURPLE = 'var(--neon-purple)';
const CYAN = 'var(--neon-cyan)';
const PINK = 'var(--neon-pink)';

const L = '/composition/layers/*';
const C = `${L}/clips/*`;
const G = '/composition/groups/*';

function row(id: string, label: string, template: string, color: string, hint: string): OscPreset {
  return { id, label, template, color, hint };
}

export const OSC_PRESETS: readonly OscPreset[] = [
  row('columns', 'Column · Connect', '/composition/columns/*/connect', ORANGE, 'Trigger a whole column'),
  row('clips', 'Clip · Connect', `${C}/connect`, GREEN, 'Trigger a single clip (layer/clip index)'),
  row('clip_select', 'Clip · Select', `${C}/select`, GREEN, 'Select a clip (focus, no trigger)'),
  row('layer_clear', 'Layer · Clear', `${L}/clear`, RED, 'Clear the playing clip on a layer (send 1 then 0)'),
  row('decks', 'Deck · Select', '/composition/decks/*/select', RED, 'Switch to a deck (trigger)'),
  row('clip_position', 'Clip Transport · Position', `${C}/transport/position`, BLUE, 'Scrub clip playhead (0.0–1.0)'),
  row('clip_speed', 'Clip Transport · Speed', `${C}/transport/position/behaviour/speed`, BLUE, 'Clip playback speed (0–10×)'),
  row('clip_divide', 'Clip Transport · /2', `${C}/transport/position/behaviour/dividetwo`, BLUE, 'Halve the clip speed (trigger)'),
  row('clip_multiply', 'Clip Transport · ×2', `${C}/transport/position/behaviour/multiplytwo`, BLUE, 'Double the clip speed (trigger)'),
  row('clip_playdir', 'Clip Transport · Direction', `${C}/transport/position/behaviour/playdirection`, BLUE, 'Clip play direction (Int index 0–2)'),
  row('cue_set', 'Clip · Set Cue Point 1', `${C}/transport/cuepoints/setparams/set1`, YELLOW, 'Set cue point 1 at the playhead (trigger)'),
  row('cue_jump', 'Clip · Jump Cue Point 1', `${C}/transport/cuepoints/jumpparams/jump1`, YELLOW, 'Jump to cue point 1 (trigger)'),
  row('clip_opacity', 'Clip · Video Opacity', `${C}/video/opacity`, PURPLE, 'Clip video opacity (0.0–1.0)'),
  row('clip_volume', 'Clip · Audio Volume', `${C}/audio/volume`, CYAN, 'Clip audio volume (0.0–1.0, range -192–0 dB)'),
  row('clip_pan', 'Clip · Audio Pan', `${C}/audio/pan`, CYAN, 'Clip audio pan (0.0–1.0, centre 0.5)'),
  row('clip_blend', 'Clip · Blend Mode', `${C}/video/mixer/blendmode`, PINK, 'Clip blend mode (Int index 0–50, or name)'),
  row('clip_width', 'Clip · Video Width', `${C}/video/width`, PURPLE, 'Clip video width (0–16384 px)'),
  row('clip_height', 'Clip · Video Height', `${C}/video/height`, PURPLE, 'Clip video height (0–16384 px)'),
  row('clip_pos_x', 'Clip Transform · Position X', `${C}/video/effects/transform/positionx`, ORANGE, 'Clip position X (-16384–16384 px)'),
  row('clip_pos_y', 'Clip Transform · Position Y', `${C}/video/effects/transform/positiony`, ORANGE, 'Clip position Y (-16384–16384 px)'),
  row('clip_scale', 'Clip Transform · Scale', `${C}/video/effects/transform/scale`, ORANGE, 'Clip scale (0–1000 %)'),
  row('clip_rotate', 'Clip Transform · Rotation', `${C}/video/effects/transform/rotationz`, ORANGE, 'Clip rotation (-180–180°)'),
  row('clip_scale_w', 'Clip Transform · Scale W', `${C}/video/effects/transform/scalew`, ORANGE, 'Clip scale width (0–1000 %)'),
  row('clip_scale_h', 'Clip Transform · Scale H', `${C}/video/effects/transform/scaleh`, ORANGE, 'Clip scale height (0–1000 %)'),
  row('clip_anchor_x', 'Clip Transform · Anchor X', `${C}/video/effects/transform/anchorx`, ORANGE, 'Clip anchor X (-8192–8192 px)'),
  row('clip_anchor_y', 'Clip Transform · Anchor Y', `${C}/video/effects/transform/anchory`, ORANGE, 'Clip anchor Y (-8192–8192 px)'),
  row('layer_opacity', 'Layer · Video Opacity', `${L}/video/opacity`, PURPLE, 'Layer video opacity (0.0–1.0)'),
  row('layer_master', 'Layer · Master', `${L}/master`, PURPLE, 'Layer master fader (0.0–1.0)'),
  row('layer_speed', 'Layer · Speed', `${L}/speed`, BLUE, 'Layer speed (0–10×)'),
  row('layer_bypass', 'Layer · Bypass', `${L}/bypassed`, RED, 'Layer bypass toggle (0/1)'),
  row('layer_solo', 'Layer · Solo', `${L}/solo`, YELLOW, 'Layer solo toggle (0/1)'),
  row('transition_time', 'Layer · Transition Time', `${L}/transition/duration`, BLUE, 'Layer transition time (0–10 s)'),
  row('layer_blend', 'Layer · Blend Mode', `${L}/video/mixer/blendmode`, PINK, 'Layer blend mode (Int index 0–50, or name)'),
  row('group_master', 'Group · Master', `${G}/master`, CYAN, 'Group master fader (0.0–1.0)'),
  row('group_opacity', 'Group · Video Opacity', `${G}/video/opacity`, CYAN, 'Group video opacity (0.0–1.0)'),
  row('group_speed', 'Group · Speed', `${G}/speed`, CYAN, 'Group speed (0–10×)'),
  row('group_bypass', 'Group · Bypass', `${G}/bypassed`, RED, 'Group bypass toggle (0/1)'),
  row('group_blend', 'Group · Blend Mode', `${G}/video/mixer/blendmode`, PINK, 'Group blend mode (Int index 0–50, or name)'),
  row('group_volume', 'Group · Audio Volume', `${G}/audio/volume`, CYAN, 'Group audio volume (0.0–1.0, range -192–0 dB)'),
  row('fx_bypass', 'Effect · Bypass', `${C}/video/effects/*/bypassed`, RED, 'Bypass an effect (0/1) — replace * with effect name'),
  row('fx_opacity', 'Effect · Opacity', `${C}/video/effects/*/opacity`, PURPLE, 'Effect opacity (0.0–1.0) — replace * with effect name'),
  row('fx_param', 'Effect · Parameter', `${C}/video/effects/*/*`, PINK, 'Any effect parameter: /…/effects/<effectname>/<paramname>'),
  row('master', 'Composition · Master', '/composition/master', YELLOW, 'Composition master fader (0.0–1.0)'),
  row('master_speed', 'Composition · Speed', '/composition/speed', PINK, 'Composition speed (0–10×)'),
  row('comp_opacity', 'Composition · Video Opacity', '/composition/video/opacity', YELLOW, 'Composition video opacity (0.0–1.0)'),
  row('comp_volume', 'Composition · Audio Volume', '/composition/audio/volume', YELLOW, 'Composition audio volume (0.0–1.0, range -192–0 dB)'),
  row('tempo', 'Composition · Tempo (BPM)', '/composition/tempocontroller/tempo', YELLOW, 'Tempo in BPM (Resolume takes it as 0–1 of 20–500 BPM; the app converts)'),
  row('tempo_resync', 'Composition · Resync', '/composition/tempocontroller/resync', YELLOW, 'Resync the tempo (trigger)'),
  row('tempo_tap', 'Composition · Tempo Tap', '/composition/tempocontroller/tempotap', YELLOW, 'Tap tempo (trigger)'),
  row('crossfader_behaviour', 'CrossFader · Behaviour', '/composition/crossfader/behaviour', PINK, 'Crossfader behaviour (Int index 0–8)'),
  row('connect_next', 'Composition · Connect Next Column', '/composition/connectnextcolumn', ORANGE, 'Connect the next column (trigger)'),
  row('connect_prev', 'Composition · Connect Prev Column', '/composition/connectprevcolumn', ORANGE, 'Connect the previous column (trigger)'),
  row('disconnect_all', 'Composition · Disconnect All', '/composition/disconnectall', RED, 'Disconnect every clip (trigger)'),
  row('crossfader', 'Composition · CrossFader Phase', '/composition/crossfader/phase', PINK, 'Crossfader position (0.0–1.0, centre 0.5)'),
  row('sel_clip', 'Selected Clip · Connect', '/composition/selectedclip/connect', GREEN, 'Trigger the selected clip (trigger)'),
  row('sel_clip_opacity', 'Selected Clip · Opacity', '/composition/selectedclip/video/opacity', PURPLE, 'Selected clip opacity (0.0–1.0)'),
  row('sel_layer', 'Selected Layer · Opacity', '/composition/selectedlayer/video/opacity', PURPLE, 'Selected layer opacity (0.0–1.0)'),
  row('sel_layer_nextclip', 'Selected Layer · Connect Next Clip', '/composition/selectedlayer/connectnextclip', ORANGE, 'Connect the next clip of the selected layer (trigger)'),
  row('sel_column', 'Selected Column · Connect', '/composition/selectedcolumn/connect', ORANGE, 'Trigger the selected column (trigger)'),
  row('custom', 'Custom', '/composition/layers/1/clips/1/connect', ORANGE, 'Type any OSC address manually'),
];

/** The row with that id, else the first row. */
export function presetById(id: unknown): OscPreset {
  return OSC_PRESETS.find((preset) => preset.id === id) ?? OSC_PRESETS[0];
}
