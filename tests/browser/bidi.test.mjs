// A right-to-left user name inside running text keeps the text that follows it in its place: in
// "— <author> · <time>" under a reason, a Hebrew author would otherwise pull the time, digits that
// follow right-to-left letters, to the left of the name.
import assert from 'node:assert/strict';
import {after, before, describe, it} from 'node:test';

import {logIn, newPerson, startWithAdmin} from './harness.mjs';

const adminPass = 'admin-geheim-1';
const hebrewUser = 'דנה';
const hebrewPass = 'dana-geheim-1';

// The boxes of the first occurrences of before and then of after in element's text, in page
// coordinates; each found within one text node.
function boxesOf(page, selector, first, second) {
  return page.evaluate(([selector, first, second]) => {
    const element = document.querySelector(selector);
    const boxOf = (text) => {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(text);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + text.length);
        const box = range.getBoundingClientRect();
        return {left: box.left, right: box.right};
      }
      return null;
    };
    return {first: boxOf(first), second: boxOf(second)};
  }, [selector, first, second]);
}

describe('right-to-left names in running text', {timeout: 60_000}, () => {
  let server;
  let browser;
  let admin;

  before(async () => {
    ({server, browser, admin} = await startWithAdmin(adminPass));
    await admin.context.request.post('/users/create',
                                     {form: {username: hebrewUser, password: hebrewPass}});
    await admin.context.request.post('/report', {form: {name: 'max', reason: 'spam'}});
    const dana = await newPerson(browser, server);
    await logIn(dana.page, hebrewUser, hebrewPass);
    await dana.context.request.post('/reasons/add', {form: {id: '1', text: 'noch mehr'}});
    await dana.context.close();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('the time after the author stays to the right of the name', async () => {
    await admin.page.goto('/');
    const {first: name, second: time} =
        await boxesOf(admin.page, 'tbody li:last-of-type .muted', hebrewUser, ' · ');
    assert.ok(name && time, 'author and separator are on the page');
    assert.ok(time.left >= name.right - 0.5,
              `separator at ${time.left}..${time.right}, name at ${name.left}..${name.right}`);
  });
});
