// A QR code of a text, drawn by the qrcode library. The library is loaded the first time a code
// is shown, so the main page does not carry it until the web remote panel needs it.

import { useEffect, useState } from 'react';
import { useT } from '../i18n';

type QrModule = typeof import('qrcode');

let loading: Promise<QrModule> | null = null;

function qrLibrary(): Promise<QrModule> {
  loading ??= import('qrcode').catch((error: unknown) => {
    // A failed load may be passing (a reload of the page's files): try again next time.
    loading = null;
    throw error;
  });
  return loading;
}

/** The code as a PNG data URL twice `size` wide (sharp on high-density screens), black on white. */
export async function qrDataUrl(text: string, size: number): Promise<string> {
  const lib = await qrLibrary();
  return lib.toDataURL(text, {
    width: size * 2,
    margin: 4,
    errorCorrectionLevel: 'M',
    color: { dark: '#000000ff', light: '#ffffffff' },
  });
}

export interface QrCodeProps {
  text: string;
  size?: number;
  onClick?: () => void;
  title?: string;
  testid?: string;
}

export function QrCode({ text, size = 132, onClick, title, testid }: QrCodeProps) {
  const t = useT();
  const [image, setImage] = useState<{ text: string; size: number; url: string } | null>(null);

  useEffect(() => {
    let current = true;
    qrDataUrl(text, size).then(
      (url) => {
        if (current) setImage({ text, size, url });
      },
      () => {
        if (current) setImage(null);
      },
    );
    return () => {
      current = false;
    };
  }, [text, size]);

  // A code of an earlier text is never shown under the new one.
  if (!image || image.text !== text || image.size !== size) return null;
  return (
    <img
      className="qr-code"
      src={image.url}
      width={size}
      height={size}
      alt={t('remote.qrAlt')}
      title={title}
      data-testid={testid}
      style={{ imageRendering: 'pixelated', cursor: onClick ? 'zoom-in' : undefined }}
      onClick={onClick}
    />
  );
}
