-- Run inside headless Neovim after editors/neovim/tessera.lua: opens $TESSERA_SCRIPT, waits for the server's
-- diagnostics, fixes the undefined name on line 14 and waits for them to clear and, with $TESSERA_CHECK = "definition", jumps from $TESSERA_SYMBOL's first use to its definition.
-- Everything seen goes to $TESSERA_REPORT, one fact a line; Neovim then exits with 0, or 77 when the server
-- does not offer what was to be checked, or 1 on a failure (also written to the report).
local report = assert(io.open(os.getenv('TESSERA_REPORT'), 'w'))
local function say(line)
  report:write(line, '\n')
  report:flush()
end

local function finish(code)
  report:close()
  vim.cmd('cquit ' .. code)
end

-- Neovim 0.7 has buf_get_clients (a table by client id); later versions get_clients.
local function clients(buffer)
  if vim.lsp.get_clients then return vim.lsp.get_clients({ bufnr = buffer }) end
  local list = {}
  for _, client in pairs(vim.lsp.buf_get_clients(buffer)) do table.insert(list, client) end
  return list
end

local function run()
  local timeout = 20000
  vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TESSERA_SCRIPT')))
  local script = vim.api.nvim_get_current_buf()
  say('filetype ' .. vim.bo[script].filetype)

  if not vim.wait(timeout, function() return #clients(script) > 0 end, 20) then
    say('failure: no language server attached')
    return 1
  end
  if not vim.wait(timeout, function() return #vim.diagnostic.get(script) > 0 end, 20) then
    say('failure: no diagnostics arrived')
    return 1
  end
  for _, d in ipairs(vim.diagnostic.get(script)) do
    say(string.format('diagnostic %d:%d-%d:%d severity %d code %s %s', d.lnum + 1, d.col + 1, d.end_lnum + 1,
      d.end_col + 1, d.severity, tostring(d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)),
      d.message))
  end
  -- The fix, typed into the buffer: the error goes away.
  local line = vim.api.nvim_buf_get_lines(script, 13, 14, true)[1]
  vim.api.nvim_buf_set_lines(script, 13, 14, true, { (line:gsub('undefined_total', 'area')) })
  local function errors()
    return #vim.diagnostic.get(script, { severity = vim.diagnostic.severity.ERROR })
  end
  if vim.wait(timeout, function() return errors() == 0 end, 20) then
    say('errors cleared after the change')
  else
    say('failure: the errors stayed after the fix')
    return 1
  end
  if os.getenv('TESSERA_CHECK') ~= 'definition' then return 0 end

  local client = clients(script)[1]
  if not (client.server_capabilities and client.server_capabilities.definitionProvider) then
    say('skipped: the server does not offer definitions')
    return 77
  end
  local symbol = os.getenv('TESSERA_SYMBOL')
  local found = vim.fn.search('\\<' .. symbol .. '\\>', 'cw')
  if found == 0 then
    say('failure: ' .. symbol .. ' is not in the script')
    return 1
  end
  vim.lsp.buf.definition()
  if not vim.wait(timeout, function() return vim.api.nvim_get_current_buf() ~= script end, 20) then
    say('failure: the definition request did not move to another file')
    return 1
  end
  local cursor = vim.api.nvim_win_get_cursor(0)
  say(string.format('definition %s %d:%d', vim.fn.fnamemodify(vim.api.nvim_buf_get_name(0), ':t'), cursor[1],
    cursor[2] + 1))
  say('line ' .. vim.api.nvim_get_current_line())
  return 0
end

local ok, result = pcall(run)
if not ok then
  say('failure: ' .. tostring(result))
  result = 1
end
finish(result)
