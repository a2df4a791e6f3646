// Creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: 'erro desconhecido',
  serializeFailed: 'Não foi possível serializar o projeto',
  projectFileType: 'Projeto Orvalis',
  savedWithNewerEdits: 'Salvo — há alterações feitas depois de pressionar Salvar; salve de novo.',
  savedMissingAudioTitle: 'Salvo, mas faltam dados de áudio',
  savedMissingAudioMessage:
    'O projeto foi salvo, mas {n, plural, one {# música está sem dados de áudio e foi salva sem eles. Adicione essa música} other {# músicas estão sem dados de áudio e foram salvas sem eles. Adicione essas músicas}} de novo pela biblioteca de músicas e salve.',
  saveFailedTitle: 'Não foi possível salvar o arquivo',
  saveFailedMessage:
    'Falha ao salvar em {path}:\n{error}\n\nO projeto continua intacto no aplicativo. Tente Salvar como… em outro local.',
  saveFailedShortTitle: 'Não foi possível salvar',
  saveAsDialogFailed: 'Não foi possível abrir a caixa de diálogo Salvar como',
  saveElsewhereTitle: 'Salvar em outro lugar?',
  saveElsewhereMessage:
    'Não foi possível salvar o projeto no arquivo dele. Salvar em outro local com Salvar como…?',
  saveAsButton: 'Salvar como…',
  later: 'Mais tarde',
  unsavedLoseOnOpen: 'Se você abrir outro arquivo sem salvar, essas alterações serão perdidas.',
  unsavedLoseOnNew: 'Se você criar um projeto novo sem salvar, essas alterações serão perdidas.',
  openFailedTitle: 'Não foi possível abrir o arquivo',
  corruptTitle: 'Arquivo danificado',
  corruptMessage: 'O arquivo {path} está danificado e não pode ser lido como projeto:\n{error}',
  invalidProjectTitle: 'Não é um arquivo de projeto válido',
  openProjectFailedTitle: 'Não foi possível abrir o projeto',
  missingAudioTitle: 'Faltam dados de áudio',
  missingAudioMessage:
    'O projeto foi aberto, mas {n, plural, one {# música está sem dados de áudio. Adicione essa música} other {# músicas estão sem dados de áudio. Adicione essas músicas}} de novo pela biblioteca de músicas.',
  openDialogFailed: 'Não foi possível abrir a caixa de diálogo Abrir',
  quitTitle: 'Sair do Orvalis',
  quitUnsavedMessage: '“{name}” tem alterações não salvas. Salvar antes de sair?',
  saveAndQuit: 'Salvar e sair',
  quitWithoutSaving: 'Sair sem salvar',
  stillUnsavedTitle: 'Ainda há alterações não salvas',
  stillUnsavedMessage:
    'Foram feitas alterações enquanto o projeto era salvo, e elas não estão no arquivo. Sair mesmo assim?',
  quitConfirmMessage: 'Tem certeza de que deseja sair do aplicativo?',
  quit: 'Sair',
  cannotDeleteTitle: 'Não é possível excluir',
  lastFolderMessage: 'Esta é a única pasta. Um projeto precisa de pelo menos uma pasta.',
  deleteFolderTitle: 'Excluir pasta?',
  deleteFolderMessage:
    'Excluir a pasta “{name}” com {cues, plural, one {seu # cue} other {seus # cues}} e {clips, plural, one {# clipe} other {# clipes}}? Você pode desfazer isso com Ctrl+Z.',
  deleteFolderPlayingMessage:
    'A pasta “{name}” está tocando agora. Excluí-la com {cues, plural, one {seu # cue} other {seus # cues}} e {clips, plural, one {# clipe} other {# clipes}}? Você pode desfazer isso com Ctrl+Z.',
  deleteFolderButton: 'Excluir pasta',
};
export default files;
