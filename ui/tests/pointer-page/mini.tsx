// The test page under the mini window's style sheet.
import '../../src/styles/mini.css';
import { mountPage } from './page';

mountPage();
