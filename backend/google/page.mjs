// The stand-in's pages: the account chooser and the error page. Every value from outside is escaped.
const escape = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

const frame = (title, body) => `<!doctype html><html lang="en"><head><meta charset="utf-8">
<title>${escape(title)}</title><style>
body{font-family:sans-serif;max-width:28rem;margin:48px auto;padding:0 16px;color:#202124}
h1{font-size:1.4rem;font-weight:500}form{margin:0}button{font:inherit;cursor:pointer}
.account{display:block;width:100%;text-align:left;padding:12px;margin:6px 0;border:1px solid #dadce0;border-radius:8px;background:#fff}
.account small{display:block;color:#5f6368}label{display:block;margin:10px 0 4px}
input[type=email],input[type=text]{width:100%;box-sizing:border-box;padding:8px;font:inherit}
.row{display:flex;gap:8px;margin-top:16px}.note{color:#5f6368;font-size:.9rem}
</style></head><body>${body}</body></html>`;

function accountButton(request, account) {
  return `<form method="post" action="/o/oauth2/v2/auth">
<input type="hidden" name="request" value="${escape(request)}">
<input type="hidden" name="email" value="${escape(account.email)}">
<input type="hidden" name="name" value="${escape(account.name)}">
<input type="hidden" name="verified" value="${account.verified ? "true" : "false"}">
<button class="account" type="submit">${escape(account.name || account.email)}<small>${escape(account.email)}</small></button>
</form>`;
}

export const page = {
  chooser(request, accounts) {
    const known = accounts.length
      ? accounts.map((a) => accountButton(request, a)).join("\n")
      : `<p class="note">No test account has signed in with Google yet.</p>`;
    return frame("Sign in - Google stand-in", `<h1>Choose an account</h1>
<p class="note">Local stand-in for Google sign-in. Nothing leaves this computer.</p>
${known}
<form method="post" action="/o/oauth2/v2/auth">
<input type="hidden" name="request" value="${escape(request)}">
<label for="email">Or use another account</label><input id="email" name="email" type="email" required placeholder="ann@example.test">
<label for="name">Name</label><input id="name" name="name" type="text" placeholder="Ann Example">
<label><input type="checkbox" name="verified" value="false"> Google has not confirmed this address</label>
<div class="row"><button type="submit">Continue</button></div>
</form>
<form method="post" action="/o/oauth2/v2/auth">
<input type="hidden" name="request" value="${escape(request)}">
<input type="hidden" name="action" value="cancel">
<div class="row"><button type="submit">Cancel</button></div>
</form>`);
  },

  error(title, text) {
    return frame(title, `<h1>${escape(title)}</h1><p>${escape(text)}</p>`);
  },
};
