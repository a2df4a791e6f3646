// The crash screen, panel errors and the quit question shown over the crash screen.
import type { FullTable } from '../types';

const errors: FullTable<'errors'> = {
  uiCrashedTitle: 'A interface encontrou um erro — seu projeto continua intacto',
  uiCrashedBody:
    'Pressione **Restaurar interface** para continuar de onde parou. Se o erro voltar, use **Salvar como…** para guardar o projeto em um arquivo; depois saia e inicie o Orvalis de novo.',
  restore: 'Restaurar interface',
  saveAs: 'Salvar como…',
  quitApp: 'Sair do app',
  savedTo: 'Salvo: {path}',
  saveFailed: 'Falha ao salvar: {error}',
  panelError: '{panel}: ocorreu um erro',
  thisPanel: 'Este painel',
  retry: 'Tentar de novo',
  quitTitle: 'Sair do Orvalis',
  quitDirtyMessage: 'A interface encontrou um erro e o projeto tem alterações NÃO SALVAS.\nSair sem salvar?',
  quitMessage: 'Sair do aplicativo?',
  quit: 'Sair',
  cancel: 'Cancelar',
};
export default errors;
