// The page's side of the device scan: the web view's own device enumeration (names become
// readable only after a capture stream was granted once) and the channel probe of an input the
// back end did not describe.

import { bridge } from '../bridge';
import { backendDevices, clampChannels, mergeDevices, pageDevices, type DeviceLists } from './logic';

type MediaDevicesLike = Pick<MediaDevices, 'getUserMedia' | 'enumerateDevices'>;

function mediaDevices(): MediaDevicesLike | null {
  const md = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  return md && typeof md.enumerateDevices === 'function' ? md : null;
}

function stopAll(stream: MediaStream | null | undefined): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

/** The web view's inputs and outputs; empty lists without the enumeration interface. */
export async function pageDeviceLists(): Promise<DeviceLists> {
  const md = mediaDevices();
  if (!md) return { inputs: [], outputs: [] };
  try {
    stopAll(await md.getUserMedia({ audio: true }));
  } catch {
    // Without capture permission the devices are listed unnamed.
  }
  try {
    return pageDevices(await md.enumerateDevices());
  } catch {
    return { inputs: [], outputs: [] };
  }
}

/** The back end's lists when it knows any device, else the web view's. */
export async function scanDevices(): Promise<DeviceLists> {
  const [backend, page] = await Promise.all([
    bridge.audioListDevices().catch(() => null),
    pageDeviceLists(),
  ]);
  return mergeDevices(backendDevices(backend), page);
}

/** How many channels the input offers the web view; 2 when it cannot tell. */
export async function probeChannels(deviceId: string): Promise<number> {
  const md = mediaDevices();
  if (!md) return 2;
  let stream: MediaStream | null = null;
  try {
    stream = await md.getUserMedia({
      audio: {
        ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
        channelCount: { ideal: 64 },
        echoCancellation: false,
        noiseSuppression: false,
        autoGainControl: false,
      },
    });
    const track = stream.getAudioTracks()[0];
    if (!track) return 2;
    const capable = track.getCapabilities?.().channelCount?.max;
    const current = track.getSettings?.().channelCount;
    return clampChannels(capable || current || 2);
  } catch {
    return 2;
  } finally {
    stopAll(stream);
  }
}

/** Subscribes to the web view's device changes; returns the unsubscribe function. */
export function onDeviceChange(listener: () => void): () => void {
  const md = typeof navigator !== 'undefined' ? navigator.mediaDevices : undefined;
  if (!md || typeof md.addEventListener !== 'function') return () => undefined;
  md.addEventListener('devicechange', listener);
  return () => md.removeEventListener('devicechange', listener);
}
