import { Component, type CSSProperties, type ErrorInfo, type ReactNode } from 'react';
import { t } from '../i18n';

interface Props {
  /** The panel's name as shown to the user. */
  label?: string;
  children?: ReactNode;
}

interface State {
  error: unknown;
}

const box: CSSProperties = {
  padding: 12,
  color: '#ffb27a',
  fontSize: 12,
  background: 'rgba(120,40,10,0.25)',
  border: '1px solid rgba(255,122,26,0.4)',
  borderRadius: 8,
  margin: 6,
};

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** One panel's fault stays in that panel: the rest of the window keeps working. */
export class PanelBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Panel error:', error, info.componentStack);
  }

  private retry = () => this.setState({ error: null });

  render(): ReactNode {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const panel = this.props.label || t('errors.thisPanel');
    return (
      <div style={box} role="alert" data-testid="panel-error">
        <div>{t('errors.panelError', { panel })}</div>
        <div style={{ opacity: 0.8, margin: '4px 0 8px' }}>{messageOf(error)}</div>
        <button type="button" className="btn sm" onClick={this.retry}>
          {t('errors.retry')}
        </button>
      </div>
    );
  }
}
