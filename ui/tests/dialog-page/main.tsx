// A page holding only the dialog queue and its host, for the browser test: the test raises
// dialogs through `window.__dialogs` and records what the application behind would receive.
import { createRoot } from 'react-dom/client';
import { DialogHost } from '../../src/dialogs/DialogHost';
import { askConfirm, askUnsaved, showAlert, showDialog } from '../../src/dialogs/queue';

declare global {
  interface Window {
    __dialogs: unknown;
    __answers: Array<[string, unknown]>;
    __keysBehind: string[];
  }
}

window.__answers = [];
window.__keysBehind = [];
const record = (name: string) => (answer: unknown) => void window.__answers.push([name, answer]);
window.__dialogs = {
  alert: (name: string, title: string, message: string) =>
    showAlert(title, message, 'error').then(record(name)),
  confirm: (name: string, title: string, message: string) => askConfirm(title, message).then(record(name)),
  unsaved: (name: string) => askUnsaved('The show will be closed.', 'Show').then(record(name)),
  dialog: (name: string, options: Parameters<typeof showDialog>[0]) => showDialog(options).then(record(name)),
};
// A shortcut of the application: it must not see keys while a dialog is shown.
window.addEventListener('keydown', (event) => window.__keysBehind.push(event.key));

const root = document.getElementById('root');
if (root) createRoot(root).render(<DialogHost />);
