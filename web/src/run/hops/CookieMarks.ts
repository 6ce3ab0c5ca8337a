// The cookie tags of one hop: set, sent and blocked. A plain function of the
// hop with no component instance of its own, drawn within its list's render:
// a list can hold hundreds of hops.
import { h, type FunctionalComponent } from 'vue';
import type { Hop } from '../../workspace/records';
import { cookieMarks } from './hops';

const CookieMarks: FunctionalComponent<{ hop: Hop }> = (props) =>
  cookieMarks(props.hop).map((mark) =>
    h('span', { key: mark.testid, class: ['tag', mark.tone], 'data-testid': mark.testid, title: mark.title }, mark.text),
  );
CookieMarks.props = ['hop'];

export default CookieMarks;
