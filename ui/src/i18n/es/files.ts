// The Spanish texts for creating, opening, saving and quitting, and deleting a folder.
import type { FullTable } from '../types';

const files: FullTable<'files'> = {
  unknownError: 'error desconocido',
  serializeFailed: 'No se pudo serializar el proyecto',
  projectFileType: 'Proyecto de Orvalis',
  savedWithNewerEdits: 'Guardado — se hicieron cambios después de pulsar Guardar; vuelva a guardar.',
  savedMissingAudioTitle: 'Guardado, pero faltan datos de audio',
  savedMissingAudioMessage:
    'El proyecto se ha guardado, pero {n, plural, one {# canción no tiene datos de audio y se ha guardado sin ellos. Vuelva a añadir esa canción} other {# canciones no tienen datos de audio y se han guardado sin ellos. Vuelva a añadir esas canciones}} desde la biblioteca de música y guarde de nuevo.',
  saveFailedTitle: 'No se pudo guardar el archivo',
  saveFailedMessage:
    'No se pudo guardar en {path}:\n{error}\n\nEl proyecto sigue intacto en la aplicación. Pruebe con Guardar como… en otra ubicación.',
  saveFailedShortTitle: 'No se pudo guardar',
  saveAsDialogFailed: 'No se pudo abrir el diálogo Guardar como',
  saveElsewhereTitle: '¿Guardar en otra ubicación?',
  saveElsewhereMessage:
    'No se pudo guardar el proyecto en su archivo. ¿Guardarlo en otra ubicación con Guardar como…?',
  saveAsButton: 'Guardar como…',
  later: 'Más tarde',
  unsavedLoseOnOpen: 'Si abre otro archivo sin guardar, se perderán esos cambios.',
  unsavedLoseOnNew: 'Si crea un proyecto nuevo sin guardar, se perderán esos cambios.',
  openFailedTitle: 'No se pudo abrir el archivo',
  corruptTitle: 'Archivo dañado',
  corruptMessage: 'El archivo {path} está dañado y no se puede leer como proyecto:\n{error}',
  invalidProjectTitle: 'No es un archivo de proyecto válido',
  openProjectFailedTitle: 'No se pudo abrir el proyecto',
  missingAudioTitle: 'Faltan datos de audio',
  missingAudioMessage:
    'El proyecto se ha abierto, pero {n, plural, one {# canción no tiene datos de audio. Vuelva a añadir esa canción} other {# canciones no tienen datos de audio. Vuelva a añadir esas canciones}} desde la biblioteca de música.',
  openDialogFailed: 'No se pudo abrir el diálogo Abrir',
  quitTitle: 'Salir de Orvalis',
  quitUnsavedMessage: '«{name}» tiene cambios sin guardar. ¿Guardarlos antes de salir?',
  saveAndQuit: 'Guardar y salir',
  quitWithoutSaving: 'Salir sin guardar',
  stillUnsavedTitle: 'Quedan cambios sin guardar',
  stillUnsavedMessage:
    'Se hicieron cambios mientras se guardaba el proyecto y no están en el archivo. ¿Salir de todos modos?',
  quitConfirmMessage: '¿Seguro que desea salir de la aplicación?',
  quit: 'Salir',
  cannotDeleteTitle: 'No se puede eliminar',
  lastFolderMessage: 'Esta es la única carpeta. Un proyecto necesita al menos una carpeta.',
  deleteFolderTitle: '¿Eliminar la carpeta?',
  deleteFolderMessage:
    '¿Eliminar la carpeta «{name}» con {cues, plural, one {su # cue} other {sus # cues}} y {clips, plural, one {# clip} other {# clips}}? Puede deshacerlo con Ctrl+Z.',
  deleteFolderPlayingMessage:
    'La carpeta «{name}» se está reproduciendo ahora mismo. ¿Eliminarla con {cues, plural, one {su # cue} other {sus # cues}} y {clips, plural, one {# clip} other {# clips}}? Puede deshacerlo con Ctrl+Z.',
  deleteFolderButton: 'Eliminar carpeta',
};
export default files;
