-- Tessera scripts in Neovim: tessera-lsp for every *.sma and *.inc buffer (diagnostics, and whatever else the
-- server offers). Put this file in ~/.config/nvim/plugin/ or `:luafile` it from init.lua. Optional, set before:
--   vim.g.tessera_lsp = '/path/to/tessera-lsp'        -- default: tessera-lsp found on PATH
--   vim.g.tessera_include_paths = { '/path/to/includes' }
-- Works with Neovim 0.7 (vim.lsp.start_client) and later versions (vim.lsp.start).

-- "set", not "setf": *.inc would otherwise go to the guesses of the stock filetype detection.
vim.api.nvim_create_autocmd({ 'BufRead', 'BufNewFile' }, { pattern = { '*.sma', '*.inc' }, command = 'set filetype=tessera' })

local client_id
vim.api.nvim_create_autocmd('FileType', {
  pattern = 'tessera',
  callback = function(args)
    vim.bo[args.buf].syntax = 'c' -- close enough to colour the scripts; Neovim 0.9+ adds the server's semantic tokens
    local includes = vim.g.tessera_include_paths or {}
    local config = {
      name = 'tessera-lsp',
      cmd = { vim.g.tessera_lsp or 'tessera-lsp' },
      root_dir = vim.fn.getcwd(),
      init_options = { includePaths = includes },
      settings = { tessera = { includePaths = includes } },
    }
    if vim.lsp.start then return vim.lsp.start(config, { bufnr = args.buf }) end
    if not client_id or vim.lsp.client_is_stopped(client_id) then client_id = vim.lsp.start_client(config) end
    if client_id then vim.lsp.buf_attach_client(args.buf, client_id) end
  end,
})
