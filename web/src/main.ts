// The page's entry: the title, the one stylesheet, and the App on #app.
import { createApp } from 'vue';
import './look/app.css';
import App from './frame/App.vue';
import { appMeta } from './workspace/appMeta';

document.title = appMeta.name;
createApp(App).mount('#app');
