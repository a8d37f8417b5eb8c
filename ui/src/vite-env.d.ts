// Build-time settings that Vite writes into the page.
interface ImportMetaEnv {
  // The sync server the Cloud Sync dialog offers first.
  readonly VITE_DEFAULT_SYNC_SERVER?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
