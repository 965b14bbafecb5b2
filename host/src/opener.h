// Opens URLs with the desktop's default handler.
#pragma once

namespace bf {

class CommandRouter;

// Registers "opener.open_url" (the permission check limits its URLs).
void register_opener_commands(CommandRouter& router);

}  // namespace bf
