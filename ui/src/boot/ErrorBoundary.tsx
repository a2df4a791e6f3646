import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { bridge, errorText } from '../bridge';
import { t } from '../i18n';
import { useStore } from '../store';
import { CrashScreen } from './CrashScreen';
import { asProjectPath, crashSaveName, restoresBySelf } from './crashSave';

interface Props {
  children: ReactNode;
}

interface State {
  error: unknown;
  /** The key of the subtree: every increase mounts a fresh interface. */
  gen: number;
  /** Automatic restores since the last one the user asked for. */
  autoTries: number;
  /** When the interface was last restored (ms since 1970). */
  lastAt: number;
  savedTo: string | null;
  saveErr: string | null;
}

/**
 * Keeps a render fault from taking the window down. The first fault restores the interface at
 * once; another within 30 s of an automatic restore leaves the crash screen up, from which the
 * project can still be saved.
 */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, gen: 0, autoTries: 0, lastAt: 0, savedTo: null, saveErr: null };
  static getDerivedStateFromError(error: unknown): Partial<State> {
    // Something must stand for the fault even when nothing was thrown with it.
    return { error: error ?? new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Root render error:', error, info.componentStack);
    const at = Date.now();
    if (!restoresBySelf(this.state.autoTries, this.state.lastAt, at)) return;
    // On the next turn, so that this error render finishes first.
    setTimeout(() => {
      this.setState((s) => ({ error: null, gen: s.gen + 1, autoTries: s.autoTries + 1, lastAt: at }));
    }, 0);
  }

  private restore = () => {
    this.setState((s) => ({ error: null, gen: s.gen + 1, autoTries: 0, lastAt: Date.now() }));
  };

  private saveAs = async () => {
    try {
      const store = useStore.getState();
      const chosen = await bridge.saveDialog(crashSaveName(store.projectName, t('store.untitledProject')));
      if (typeof chosen !== 'string' || chosen === '') return;
      const path = asProjectPath(chosen);
      await bridge.saveProjectFile(path, JSON.stringify(useStore.getState().exportProject()));
      useStore.getState().markSaved();
      // An earlier failure no longer describes the project.
      this.setState({ savedTo: path, saveErr: null });
    } catch (error) {
      this.setState({ saveErr: errorText(error) });
    }
  };

  private quit = async () => {
    // Without a back end to end the program, the page closes its own window.
    if (!(await bridge.confirmQuit())) window.close();
  };

  render(): ReactNode {
    const { error, gen, savedTo, saveErr } = this.state;
    if (error !== null) {
      return (
        <CrashScreen
          error={error}
          savedTo={savedTo}
          saveErr={saveErr}
          onRestore={this.restore}
          onSaveAs={() => void this.saveAs()}
          onQuit={() => void this.quit()}
        />
      );
    }
    return <Fragment key={gen}>{this.props.children}</Fragment>;
  }
}
