// The command table's clip commands run from the timeline's buttons and context menu, on the
// store as it is when chosen. The menu greys an entry by the command's rule; choosing it runs.

import { COMMANDS, type CommandId } from '../commands/table';
import { useStore } from '../store/useStore';

export function runNow(id: CommandId): void {
  void COMMANDS[id].run({ store: useStore.getState() });
}
