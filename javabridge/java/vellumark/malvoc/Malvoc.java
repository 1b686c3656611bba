package vellumark.malvoc;

/**
 * The native methods of the Java bridge, declared as its callers declare
 * them. The build generates the bridge's native header from this class, so a
 * method whose name or signature differs from the library's fails the build.
 *
 * The library state behind these methods is process-wide: call them from one
 * thread at a time.
 */
public class Malvoc {
    static {
        System.loadLibrary("Malvoc");
    }

    public native int init();

    public native int release();

    public native int traceInit(String folder, int level);

    public native String retriveCert();

    public native String retrivePin(String url, String user, String password, String otpType);

    public native int saveCertsToFile(String tokenOrUrl, String cert, String slotOrUser, String pinOrPassword,
                                      String outPath, String otpType);

    public native int GetTimeMark(String file, String policy, int digestSelector, String tsaUrl, String tsaUser,
                                  String tsaPassword, String outPath, String proxyHost, String proxyPort,
                                  String proxyUser, String proxyPassword, String socksHost, String socksPort,
                                  String socksUser, String socksPassword);

    public native String createSession(String url, String user, String password);

    public native String closeSession(String url, String user, String password, String session);

    public native int remotesign(String in, String out, String url, String cert, String user, String password,
                                 String otpPassword, String session, int detached, String otpType);
}
