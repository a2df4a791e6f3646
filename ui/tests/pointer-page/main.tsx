// The test page under the main window's style sheet.
import '../../src/styles/main.css';
import { mountPage } from './page';

mountPage();
