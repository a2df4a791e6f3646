// The drawn TouchOSC layout under the panel's hit areas: the controls as the tablet shows them,
// small, with an outline telling which controls Resolume knows. Texts of the layout are painted
// onto the canvas, never put into the page as markup.

import { useEffect, useRef } from 'react';
import { onPage } from './layout';
import type { Layout, LayoutNode } from './types';

const SURFACE_BG = '#0b0c10';
const DEFAULT_COLOR = '#7af';
const TEXT_COLOR = '#e8eaf3';
const MAPPED_OUTLINE = 'rgba(80, 220, 120, 0.95)';
const UNMAPPED_OUTLINE = 'rgba(255, 255, 255, 0.28)';
const UNMAPPED_INNER = 'rgba(255, 255, 255, 0.18)';

export interface LayoutCanvasProps {
  layout: Layout;
  scale: number;
  pages: ReadonlyMap<string, number>;
  /** The interactive controls Resolume maps (by node, since ids of a file need not be unique). */
  mapped: ReadonlySet<LayoutNode>;
}

/** The surface's colour: the root's when it has a background, else the dark default. */
export function surfaceColor(layout: Layout): string {
  const root = layout.nodes[0];
  return root && root.depth === 0 && root.bg && root.color ? root.color : SURFACE_BG;
}

/** The control's frame in canvas pixels at scale `s`. */
function scaledBox(node: LayoutNode, s: number): { x: number; y: number; w: number; h: number } {
  return { x: node.x * s, y: node.y * s, w: node.w * s, h: node.h * s };
}

function box(ctx: CanvasRenderingContext2D, node: LayoutNode, s: number, round: boolean): void {
  const { x, y, w, h } = scaledBox(node, s);
  ctx.beginPath();
  if (round) ctx.ellipse(x + w / 2, y + h / 2, Math.max(0, w / 2), Math.max(0, h / 2), 0, 0, Math.PI * 2);
  else ctx.rect(x, y, w, h);
}

function drawText(ctx: CanvasRenderingContext2D, node: LayoutNode, s: number): void {
  if (!node.text) return;
  const { x, y, w, h } = scaledBox(node, s);
  const lines = node.text.split(/\r?\n/);
  const size = Math.max(6, Math.min((node.textSize || node.h * 0.5) * s, (h * 0.9) / lines.length));
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  ctx.fillStyle = node.textColor || TEXT_COLOR;
  ctx.font = `bold ${size}px sans-serif`;
  ctx.textBaseline = 'middle';
  ctx.textAlign = node.align === 1 ? 'left' : node.align === 3 ? 'right' : 'center';
  const tx = node.align === 1 ? x + 2 : node.align === 3 ? x + w - 2 : x + w / 2;
  const top = y + h / 2 - ((lines.length - 1) * size) / 2;
  lines.forEach((line, i) => ctx.fillText(line, tx, top + i * size));
  ctx.restore();
}

function drawNode(ctx: CanvasRenderingContext2D, node: LayoutNode, s: number): void {
  const color = node.color || DEFAULT_COLOR;
  const { x, y, w, h } = scaledBox(node, s);
  switch (node.type) {
    case 'LABEL':
    case 'TEXT':
      drawText(ctx, node, s);
      return;
    case 'FADER': {
      ctx.save();
      ctx.fillStyle = color;
      ctx.globalAlpha = 0.15;
      ctx.fillRect(x, y, w, h);
      const v = Number.isFinite(node.x0) ? Math.min(1, Math.max(0, node.x0)) : 0;
      ctx.globalAlpha = 0.6;
      if (h >= w) ctx.fillRect(x, y + h * (1 - v), w, h * v);
      else ctx.fillRect(x, y, w * v, h);
      ctx.globalAlpha = 1;
      ctx.strokeStyle = color;
      ctx.lineWidth = 1;
      ctx.strokeRect(x + 0.5, y + 0.5, Math.max(0, w - 1), Math.max(0, h - 1));
      ctx.restore();
      return;
    }
    case 'RADIAL':
    case 'ENCODER': {
      const ring = Math.max(2, 0.12 * Math.min(w, h));
      ctx.save();
      ctx.strokeStyle = color;
      ctx.lineWidth = ring;
      ctx.beginPath();
      ctx.ellipse(x + w / 2, y + h / 2, Math.max(0, (w - ring) / 2), Math.max(0, (h - ring) / 2), 0, 0, Math.PI * 2);
      ctx.stroke();
      ctx.restore();
      return;
    }
    case 'XY':
      ctx.save();
      ctx.strokeStyle = color;
      ctx.lineWidth = 1;
      ctx.strokeRect(x + 0.5, y + 0.5, Math.max(0, w - 1), Math.max(0, h - 1));
      ctx.restore();
      return;
    default:
      ctx.save();
      if (node.bg && node.alpha > 0.01) {
        ctx.fillStyle = color;
        box(ctx, node, s, node.round);
        ctx.fill();
      }
      if (node.outline) {
        ctx.strokeStyle = color;
        ctx.lineWidth = Math.max(1, 4 * s);
        box(ctx, node, s, node.round);
        ctx.stroke();
      }
      ctx.restore();
  }
}

function drawMarks(ctx: CanvasRenderingContext2D, node: LayoutNode, s: number, mapped: boolean): void {
  const { x, y, w, h } = scaledBox(node, s);
  ctx.save();
  ctx.lineWidth = mapped ? 2 : 1;
  ctx.strokeStyle = mapped ? MAPPED_OUTLINE : UNMAPPED_OUTLINE;
  ctx.strokeRect(x + 0.5, y + 0.5, Math.max(0, w - 1), Math.max(0, h - 1));
  if (!mapped && w > 8 && h > 8) {
    ctx.setLineDash([3, 3]);
    ctx.strokeStyle = UNMAPPED_INNER;
    ctx.strokeRect(x + 3.5, y + 3.5, w - 7, h - 7);
  }
  ctx.restore();
}

/** Paints the layout at `scale` (layout units to CSS pixels) into a context already set up for them. */
export function paintLayout(
  ctx: CanvasRenderingContext2D,
  layout: Layout,
  scale: number,
  pages: ReadonlyMap<string, number>,
  mapped: ReadonlySet<LayoutNode>,
): void {
  const width = layout.w * scale;
  const height = layout.h * scale;
  ctx.fillStyle = surfaceColor(layout);
  ctx.fillRect(0, 0, width, height);
  for (const node of layout.nodes) {
    if (node.depth === 0 || !onPage(node, pages)) continue;
    drawNode(ctx, node, scale);
  }
  for (const node of layout.nodes) {
    if (!node.interactive || !onPage(node, pages)) continue;
    drawMarks(ctx, node, scale, mapped.has(node));
  }
}

export function LayoutCanvas({ layout, scale, pages, mapped }: LayoutCanvasProps) {
  const ref = useRef<HTMLCanvasElement | null>(null);
  const width = Math.max(1, Math.round(layout.w * scale));
  const height = Math.max(1, Math.round(layout.h * scale));

  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    const ratio = Math.min(2, Math.max(1, window.devicePixelRatio || 1));
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(0, 0, width, height);
    paintLayout(ctx, layout, scale, pages, mapped);
  }, [layout, scale, pages, mapped, width, height]);

  return (
    <canvas
      ref={ref}
      className="tosc-canvas"
      data-testid="tosc-canvas"
      style={{ width, height }}
    />
  );
}
