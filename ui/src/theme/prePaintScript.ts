// The accent step that index.html and mini.html run inline before the first paint. The text is
// generated from the palette module, so the page script and the running application compute
// the same colours from one table; the build puts it into the pages (and its hash into the
// window's Content-Security-Policy).

import { CUSTOM_SHADES, DEFAULT_THEME_ID, THEME_PRESETS, THEME_STORAGE_KEY } from './palette';

/**
 * A self-contained script that reads "orvl.theme" and sets the six accent properties on the
 * root element, exactly as `prePaintAccent` decides. Any error leaves the style sheet's defaults.
 */
export function accentPrePaintScript(): string {
  const table: Record<string, [string, string, string, string]> = {};
  for (const p of THEME_PRESETS) table[p.id] = [p.base, p.hi, p.lo, p.deep];
  return [
    '(function(){try{',
    `var P=${JSON.stringify(table)};`,
    `var s=localStorage.getItem(${JSON.stringify(THEME_STORAGE_KEY)});`,
    `var v=s===null?{id:${JSON.stringify(DEFAULT_THEME_ID)}}:JSON.parse(s);`,
    "if(!v||typeof v!=='object')return;",
    'function sh(h,a){var t=a>=0?255:0,m=Math.abs(a),o="#";',
    'for(var i=1;i<7;i+=2){var c=parseInt(h.slice(i,i+2),16);',
    'var n=Math.min(255,Math.max(0,Math.round((t-c)*m+c)));o+=(n<16?"0":"")+n.toString(16);}return o;}',
    'var c;',
    "if(v.id==='custom'&&typeof v.custom==='string'&&/^#[0-9a-f]{6}$/i.test(v.custom)){",
    `var b=v.custom.toLowerCase();c=[b,sh(b,${CUSTOM_SHADES.hi}),sh(b,${CUSTOM_SHADES.lo}),sh(b,${CUSTOM_SHADES.deep})];`,
    `}else{c=Object.prototype.hasOwnProperty.call(P,v.id)?P[v.id]:P[${JSON.stringify(DEFAULT_THEME_ID)}];}`,
    'var r=[1,3,5].map(function(i){return parseInt(c[0].slice(i,i+2),16);}).join(",");',
    'var st=document.documentElement.style;',
    "st.setProperty('--orange',c[0]);st.setProperty('--orange-hi',c[1]);",
    "st.setProperty('--orange-lo',c[2]);st.setProperty('--orange-deep',c[3]);",
    "st.setProperty('--orange-glow','rgba('+r+',0.55)');st.setProperty('--accent-rgb',r);",
    '}catch(e){}})();',
  ].join('');
}
