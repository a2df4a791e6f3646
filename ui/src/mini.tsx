import { startMiniPage } from './mini/page/MiniApp';
import './styles/mini.css';

const rootElement = document.getElementById('root');
if (rootElement) startMiniPage(rootElement);
